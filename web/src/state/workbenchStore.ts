// The store that holds the workbench's one state, and the loads that fill it.
// Steps that finish later read the latest state from the store itself, so no
// copy of it has to be kept in refs.

import type { DesktopApi } from "../bridge/desktopApi";
import { failureText } from "../ui/failureText";
import { initialWorkbenchModel, workbenchModelReducer, type ModelAction, type WorkbenchModel } from "./workbenchModel";
import type { Destination, QueueView } from "./navigation";
import { coalesce } from "./coalesce";
import { loadQueues, pickCurrentItem } from "./queueLoading";

/** Asks a reload to keep whatever item is being edited or current when it starts. */
export const KEEP_CURRENT_ITEM: unique symbol = Symbol("keep the current item");
export type PreferredItem = string | null | typeof KEEP_CURRENT_ITEM;

interface RefreshRequest {
    preferred: PreferredItem;
}

export const SYNC_STATUS_UNAVAILABLE: SyncStatus = {
    enabled: false,
    signedIn: false,
    region: "global",
    userId: null,
    accountEmail: null,
    vaultId: null,
    deviceId: null,
    lastSyncAt: null,
    pendingCount: 0,
    lastPulledServerSeq: 0,
    state: "error",
    message: "Cloud Sync status unavailable",
};

export interface WorkbenchStore {
    getState: () => WorkbenchModel;
    dispatch: (action: ModelAction) => void;
    subscribe: (listener: () => void) => () => void;
    /** How often the user (or a command's answer) has picked the current item. */
    picks: () => number;
}

export interface WorkbenchOperations {
    /**
     * Reloads lists and counts of the selected view (the one callers name).
     * One reload runs at a time: requests made meanwhile are served together
     * by one more reload, with the latest preferred item.
     */
    refresh: (view?: QueueView, preferredItemId?: PreferredItem) => Promise<void>;
    /** Reloads spaces, space types and capture preferences; a failure says "Spaces unavailable". */
    refreshSpaces: () => Promise<void>;
    refreshSyncStatus: () => Promise<void>;
    /** Shows the status a sync-status event carried. */
    acceptSyncStatusEvent: (status: SyncStatus) => void;
    /**
     * Shows the status a command answers, unless a sync-status event with
     * another status arrived while it was on its way: that event is newer, and
     * the stored status is read again. Resolves to whether the answer was shown.
     */
    showSyncStatusAnswer: (call: () => Promise<SyncStatus>) => Promise<boolean>;
    /** Runs a changing command; a success starts a sync-status reload without waiting. */
    changing: <T>(call: () => Promise<T>) => Promise<T>;
    /**
     * After a backup import replaced every record: back to the Inbox without
     * filters and without an editor, then everything loaded again. Rejects
     * with the first failing load.
     */
    reloadAfterBackupImport: () => Promise<void>;
}

export function createWorkbenchStore(initialDestination: Destination = "inbox"): WorkbenchStore {
    let state = initialWorkbenchModel(initialDestination);
    const listeners = new Set<() => void>();
    let picks = 0;
    return {
        getState: () => state,
        picks: () => picks,
        dispatch(action) {
            if (action.type === "chooseCurrentItem" || action.type === "itemUpdated") picks += 1;
            const next = workbenchModelReducer(state, action);
            if (next === state) return;
            state = next;
            for (const listener of listeners) listener();
        },
        subscribe(listener) {
            listeners.add(listener);
            return () => listeners.delete(listener);
        },
    };
}

export function createWorkbenchOperations(api: DesktopApi, store: WorkbenchStore): WorkbenchOperations {
    const { getState, dispatch } = store;

    const refreshSpaces = async () => {
        try {
            const [spaces, spaceTypes, preferences] = await Promise.all([
                api.listSpaces(true),
                api.listSpaceTypes(true),
                api.getCapturePreferences(),
            ]);
            dispatch({ type: "catalogLoaded", spaces, spaceTypes, preferences });
            dispatch({
                type: "clearUnavailableFilters",
                activeSpaceIds: spaces.filter((s) => s.status === "active").map((s) => s.id),
                activeSpaceTypeIds: spaceTypes.filter((t) => t.status === "active").map((t) => t.id),
            });
        } catch {
            dispatch({ type: "setStatus", text: "Spaces unavailable", tone: "failure" });
        }
    };

    const load = async ({ preferred }: RefreshRequest) => {
        const before = getState();
        const navigation = before.navigation;
        const preferredItemId =
            preferred === KEEP_CURRENT_ITEM ? (before.editing.itemId ?? before.currentItem?.id ?? null) : preferred;
        dispatch({ type: "setQueueLoading", loading: true });
        // A refresh that finishes after the user chose a row keeps that row
        // instead of its own pick.
        const picksAtStart = store.picks();
        try {
            const result = await loadQueues((listView, spaceId) => api.listItems(listView, spaceId), {
                // The callers name the selected view; by the time a reload that
                // waited starts, the user may have chosen another, whose lists
                // are the ones to show.
                view: navigation.selectedView,
                spaceId: navigation.selectedSpaceId,
                spaceTypeId: navigation.selectedSpaceTypeId,
                spaces: () => getState().catalog.spaces,
            });
            // Lists of a view or filter the user has left are stale: the reload
            // that the change asked for shows the right ones.
            const now = getState().navigation;
            if (
                now.selectedView !== navigation.selectedView ||
                now.selectedSpaceId !== navigation.selectedSpaceId ||
                now.selectedSpaceTypeId !== navigation.selectedSpaceTypeId
            ) {
                return;
            }
            const current = getState().currentItem;
            const chosenMeanwhile = store.picks() !== picksAtStart ? current : null;
            const kept = chosenMeanwhile !== null && result.items.find((item) => item.id === chosenMeanwhile.id);
            dispatch({
                type: "queuesLoaded",
                items: result.items,
                counts: result.counts,
                wholeProfileCounts: result.wholeProfileCounts,
                currentItem: kept || pickCurrentItem(result.items, preferredItemId),
            });
        } catch (failure) {
            // What was shown stays; the status line says why it did not change.
            dispatch({ type: "queueLoadFailed" });
            dispatch({ type: "setStatus", text: failureText(failure, "Failed to load captures"), tone: "failure" });
            throw failure;
        } finally {
            // Cleared on failure too, so no spinner is left behind.
            dispatch({ type: "setQueueLoading", loading: false });
        }
    };
    const coalescedLoad = coalesce(load, (due: RefreshRequest, next: RefreshRequest): RefreshRequest => ({
        // An item that a command named outweighs an event's wish to keep the current one.
        preferred:
            next.preferred === KEEP_CURRENT_ITEM && due.preferred !== KEEP_CURRENT_ITEM
                ? due.preferred
                : next.preferred,
    }));
    const refresh = (_view?: QueueView, preferred: PreferredItem = null) => coalescedLoad({ preferred });

    // A pass's events and the answers of the commands around it travel apart,
    // so an answer can arrive after the event that ended its pass. An answer
    // is stale when the last event that came while it was on its way says
    // something else (the one that announced the same status does not count).
    let syncEvents = { count: 0, last: "" };
    const acceptSyncStatusEvent = (status: SyncStatus) => {
        syncEvents = { count: syncEvents.count + 1, last: JSON.stringify(status) };
        dispatch({ type: "setSyncStatus", status });
    };
    const showSyncStatusAnswer = async (call: () => Promise<SyncStatus>) => {
        const seen = syncEvents.count;
        const answer = await call();
        if (syncEvents.count === seen || syncEvents.last === JSON.stringify(answer)) {
            dispatch({ type: "setSyncStatus", status: answer });
            return true;
        }
        void refreshSyncStatus();
        return false;
    };
    const refreshSyncStatus = async () => {
        try {
            await showSyncStatusAnswer(() => api.syncStatus());
        } catch {
            dispatch({ type: "setSyncStatus", status: SYNC_STATUS_UNAVAILABLE });
        }
    };

    const changing = async <T>(call: () => Promise<T>): Promise<T> => {
        const result = await call();
        void refreshSyncStatus();
        return result;
    };

    const reloadAfterBackupImport = async () => {
        dispatch({ type: "resetAfterBackupImport" });
        dispatch({ type: "setQueueLoading", loading: true });
        try {
            const [spaces, inbox, questions, starred, trash] = await Promise.all([
                api.listSpaces(true),
                api.listItems("inbox", null),
                api.listItems("questions", null),
                api.listItems("starred", null),
                api.listItems("trash", null),
                showSyncStatusAnswer(() => api.syncStatus()),
            ]);
            const [spaceTypes, preferences] = await Promise.all([
                api.listSpaceTypes(true),
                api.getCapturePreferences(),
            ]);
            dispatch({ type: "catalogLoaded", spaces, spaceTypes, preferences });
            dispatch({
                type: "queuesLoaded",
                items: inbox,
                counts: {
                    inbox: inbox.length,
                    questions: questions.length,
                    starred: starred.length,
                    trash: trash.length,
                },
                // No filter is left, so these lists are the whole profile's too.
                wholeProfileCounts: {
                    inbox: inbox.length,
                    questions: questions.length,
                    starred: 0,
                    trash: trash.length,
                },
                currentItem: inbox[0] ?? null,
            });
        } finally {
            dispatch({ type: "setQueueLoading", loading: false });
        }
    };

    return {
        refresh,
        refreshSpaces,
        refreshSyncStatus,
        acceptSyncStatusEvent,
        showSyncStatusAnswer,
        changing,
        reloadAfterBackupImport,
    };
}
