// The workbench's shared blocks of data: navigation, status line, catalogue,
// queue lists and counts, the current item and the sync status, with the loads
// that fill them.

import { useCallback, useMemo, useReducer, useRef, useState, type Dispatch } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { useEvent, useLatest } from "../../ui/hooks";
import {
    INITIAL_CAPTURE_PREFERENCES,
    normaliseCapturePreferences,
    type NormalisedCapturePreferences,
} from "../spaces/capturePreferences";
import {
    initialWorkbenchState,
    workbenchReducer,
    type Destination,
    type QueueView,
    type WorkbenchAction,
    type WorkbenchState,
} from "./navigation";
import { loadQueues, pickCurrentItem, ZERO_COUNTS, type QueueCounts } from "./queueLoading";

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

export interface Catalog {
    spaces: Space[];
    spaceTypes: SpaceType[];
    capturePreferences: NormalisedCapturePreferences;
    spacesRef: { readonly current: Space[] };
    refreshSpaces: () => Promise<void>;
    setSpaces: (spaces: Space[]) => void;
    setSpaceTypes: (types: SpaceType[]) => void;
    setCapturePreferences: (preferences: CapturePreferences | NormalisedCapturePreferences) => void;
}

export interface QueueData {
    items: ConsumableItem[];
    counts: QueueCounts;
    wholeProfileCounts: QueueCounts;
    loading: boolean;
    /** Reloads lists and counts; the view defaults to the selected one. */
    refresh: (view?: QueueView, preferredItemId?: string | null) => Promise<void>;
    setItems: (items: ConsumableItem[] | ((items: ConsumableItem[]) => ConsumableItem[])) => void;
    setCounts: (counts: QueueCounts) => void;
    /** Also written by the insights load. */
    setWholeProfileCounts: (counts: QueueCounts) => void;
    setLoading: (loading: boolean) => void;
}

export interface WorkbenchData {
    state: WorkbenchState;
    stateRef: { readonly current: WorkbenchState };
    dispatch: Dispatch<WorkbenchAction>;
    status: string;
    setStatus: (text: string) => void;
    catalog: Catalog;
    queueData: QueueData;
    currentItem: ConsumableItem | null;
    currentItemRef: { readonly current: ConsumableItem | null };
    setCurrentItem: (item: ConsumableItem | null) => void;
    syncStatus: SyncStatus | null;
    /** Shows the status a sync-status event carried. */
    acceptSyncStatusEvent: (status: SyncStatus) => void;
    /**
     * Shows the status a command answers, unless a sync-status event with
     * another status arrived while it was on its way: that event is newer, and
     * the stored status is read again. Resolves to whether the answer was shown.
     */
    showSyncStatusAnswer: (call: () => Promise<SyncStatus>) => Promise<boolean>;
    refreshSyncStatus: () => Promise<void>;
    /** Runs a changing command; a success starts a sync-status reload without waiting. */
    changing: <T>(call: () => Promise<T>) => Promise<T>;
    /**
     * After a backup import replaced every record: back to the Inbox without
     * filters, `resetEditing` run, then everything loaded again. Rejects with
     * the first failing load.
     */
    reloadAfterBackupImport: (resetEditing: () => void) => Promise<void>;
}

export function useWorkbenchData(api: DesktopApi, initialDestination: Destination = "inbox"): WorkbenchData {
    const [state, dispatch] = useReducer(workbenchReducer, initialDestination, initialWorkbenchState);
    const stateRef = useLatest(state);
    const [status, setStatus] = useState("Ready");

    const [spaces, setSpacesState] = useState<Space[]>([]);
    const spacesRef = useRef<Space[]>([]);
    const setSpaces = useCallback((next: Space[]) => {
        spacesRef.current = next;
        setSpacesState(next);
    }, []);
    const [spaceTypes, setSpaceTypes] = useState<SpaceType[]>([]);
    const [capturePreferences, setPreferencesState] = useState(INITIAL_CAPTURE_PREFERENCES);
    const setCapturePreferences = useCallback(
        (preferences: CapturePreferences | NormalisedCapturePreferences) =>
            setPreferencesState(normaliseCapturePreferences(preferences)),
        [],
    );

    const [items, setItems] = useState<ConsumableItem[]>([]);
    const [counts, setCounts] = useState<QueueCounts>(ZERO_COUNTS);
    const [wholeProfileCounts, setWholeProfileCounts] = useState<QueueCounts>(ZERO_COUNTS);
    const [loading, setLoading] = useState(false);
    const [currentItem, setCurrentItem] = useState<ConsumableItem | null>(null);
    const currentItemRef = useLatest(currentItem);
    const [syncStatus, setSyncStatus] = useState<SyncStatus | null>(null);

    const refreshSpaces = useEvent(async () => {
        try {
            const [listedSpaces, listedTypes, preferences] = await Promise.all([
                api.listSpaces(true),
                api.listSpaceTypes(true),
                api.getCapturePreferences(),
            ]);
            setSpaces(listedSpaces);
            setSpaceTypes(listedTypes);
            dispatch({
                type: "clearUnavailableFilters",
                activeSpaceIds: listedSpaces.filter((s) => s.status === "active").map((s) => s.id),
                activeSpaceTypeIds: listedTypes.filter((t) => t.status === "active").map((t) => t.id),
            });
            setCapturePreferences(preferences);
        } catch {
            setStatus("Spaces unavailable");
        }
    });

    // Counts picks of the current item made outside a refresh, so a refresh that
    // finishes after the user chose a row keeps that row instead of its own pick.
    const selections = useRef(0);
    const chooseCurrentItem = useCallback((item: ConsumableItem | null) => {
        selections.current += 1;
        setCurrentItem(item);
    }, []);

    const refresh = useEvent(async (view?: QueueView, preferredItemId: string | null = null) => {
        const navigation = stateRef.current;
        const selectionsAtStart = selections.current;
        setLoading(true);
        try {
            const result = await loadQueues((listView, spaceId) => api.listItems(listView, spaceId), {
                view: view ?? navigation.selectedView,
                spaceId: navigation.selectedSpaceId,
                spaceTypeId: navigation.selectedSpaceTypeId,
                spaces: () => spacesRef.current,
            });
            setCounts(result.counts);
            setWholeProfileCounts(result.wholeProfileCounts);
            setItems(result.items);
            const chosenMeanwhile = selections.current !== selectionsAtStart ? currentItemRef.current : null;
            const kept = chosenMeanwhile !== null && result.items.find((item) => item.id === chosenMeanwhile.id);
            setCurrentItem(kept || pickCurrentItem(result.items, preferredItemId));
        } finally {
            // Cleared on failure too, so no spinner is left behind.
            setLoading(false);
        }
    });

    // A pass's events and the answers of the commands around it travel apart,
    // so an answer can arrive after the event that ended its pass. An answer
    // is stale when the last event that came while it was on its way says
    // something else (the one that announced the same status does not count).
    const syncEvents = useRef<{ count: number; last: string }>({ count: 0, last: "" });
    const acceptSyncStatusEvent = useCallback((next: SyncStatus) => {
        syncEvents.current = { count: syncEvents.current.count + 1, last: JSON.stringify(next) };
        setSyncStatus(next);
    }, []);
    const showSyncStatusAnswer = useEvent(async (call: () => Promise<SyncStatus>) => {
        const seen = syncEvents.current.count;
        const answer = await call();
        if (syncEvents.current.count === seen || syncEvents.current.last === JSON.stringify(answer)) {
            setSyncStatus(answer);
            return true;
        }
        void refreshSyncStatus();
        return false;
    });
    const refreshSyncStatus = useEvent(async () => {
        try {
            await showSyncStatusAnswer(() => api.syncStatus());
        } catch {
            setSyncStatus(SYNC_STATUS_UNAVAILABLE);
        }
    });

    const changing = useCallback(
        async <T>(call: () => Promise<T>): Promise<T> => {
            const result = await call();
            void refreshSyncStatus();
            return result;
        },
        [refreshSyncStatus],
    );

    const reloadAfterBackupImport = useEvent(async (resetEditing: () => void) => {
        dispatch({ type: "resetAfterBackupImport" });
        resetEditing();
        setLoading(true);
        try {
            const [listedSpaces, inbox, questions, starred, trash] = await Promise.all([
                api.listSpaces(true),
                api.listItems("inbox", null),
                api.listItems("questions", null),
                api.listItems("starred", null),
                api.listItems("trash", null),
                showSyncStatusAnswer(() => api.syncStatus()),
            ]);
            const [listedTypes, preferences] = await Promise.all([
                api.listSpaceTypes(true),
                api.getCapturePreferences(),
            ]);
            setSpaces(listedSpaces);
            setSpaceTypes(listedTypes);
            setCapturePreferences(preferences);
            setCounts({
                inbox: inbox.length,
                questions: questions.length,
                starred: starred.length,
                trash: trash.length,
            });
            // No filter is left, so these lists are the whole profile's too.
            setWholeProfileCounts({
                inbox: inbox.length,
                questions: questions.length,
                starred: 0,
                trash: trash.length,
            });
            setItems(inbox);
            setCurrentItem(inbox[0] ?? null);
        } finally {
            setLoading(false);
        }
    });

    const catalog = useMemo<Catalog>(
        () => ({
            spaces,
            spaceTypes,
            capturePreferences,
            spacesRef,
            refreshSpaces,
            setSpaces,
            setSpaceTypes,
            setCapturePreferences,
        }),
        [spaces, spaceTypes, capturePreferences, refreshSpaces, setSpaces, setCapturePreferences],
    );
    const queueData = useMemo<QueueData>(
        () => ({
            items,
            counts,
            wholeProfileCounts,
            loading,
            refresh,
            setItems,
            setCounts,
            setWholeProfileCounts,
            setLoading,
        }),
        [items, counts, wholeProfileCounts, loading, refresh],
    );

    return {
        state,
        stateRef,
        dispatch,
        status,
        setStatus,
        catalog,
        queueData,
        currentItem,
        currentItemRef,
        setCurrentItem: chooseCurrentItem,
        syncStatus,
        acceptSyncStatusEvent,
        showSyncStatusAnswer,
        refreshSyncStatus,
        changing,
        reloadAfterBackupImport,
    };
}
