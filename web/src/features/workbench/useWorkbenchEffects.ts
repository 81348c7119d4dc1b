// What the workbench does on its own: the first loads, the reloads on change
// events and filter changes, the Space keys, and the page-wide paste and drop
// onto the current item.

import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { subscribeToChangeEvents, type DesktopEventSource } from "../../bridge/desktopEvents";
import { filePathsOfData } from "../../bridge/fileList";
import type { FileDropSubscriber } from "../../bridge/page";
import { useEvent, useLatest } from "../../ui/hooks";
import { isEditableTarget, spaceForShortcut } from "../../ui/spaceShortcuts";
import { coalesce } from "../../state/coalesce";
import { KEEP_CURRENT_ITEM } from "../../state/workbenchStore";
import {
    useCatalog,
    useLatestModel,
    useNavigation,
    useQueue,
    useSetStatus,
    useSpacePickers,
    useSyncStatus,
} from "../../state/hooks";
import type { EditingBlock, ItemCommands } from "../current-item/useItemCommands";
import type { SearchBlock } from "../queue/useSearch";
import type { Selection } from "./selection";

export interface WorkbenchEffectsInput {
    desktopEvents: DesktopEventSource | null;
    subscribeFileDrops: FileDropSubscriber;
    isApplePlatform: boolean;
    selection: Selection;
    search: SearchBlock;
    editing: EditingBlock;
    itemCommands: ItemCommands;
    modalOpen: boolean;
    takePendingPreferredItem: () => string | null;
    /** The first loads of the shortcut and version blocks. */
    loadShortcutStatus: () => Promise<void>;
    loadAppVersion: () => Promise<void>;
    /** Told once the first display's requests are made. */
    firstDisplayIssued?: () => void;
    /** Reloads that other blocks add to the change events (the insights, while shown). */
    onChangeEvent?: () => void;
}

export function useWorkbenchEffects(input: WorkbenchEffectsInput): void {
    const { search, editing, itemCommands } = input;
    const state = useNavigation().navigation;
    const { dispatch } = useNavigation();
    const model = useLatestModel();
    const { refresh } = useQueue();
    const catalog = useCatalog();
    const { refreshSyncStatus, acceptSyncStatusEvent } = useSyncStatus();
    const setStatus = useSetStatus();
    const spaceFilters = useSpacePickers();
    const latest = useLatest({ ...input, spaceFilters, pins: catalog.capturePreferences.pinnedSpaceIds });

    // First display, in this order: the shortcut and version blocks, the lists,
    // the catalogue, the sync status; the event subscriptions follow below.
    // Later changes of the view or the filters reload the lists.
    // Run in the commit, before the first paint, so the requests leave a frame
    // earlier.
    const firstDisplay = useRef(true);
    useLayoutEffect(() => {
        const current = latest.current;
        if (firstDisplay.current) {
            void current.loadShortcutStatus();
            void current.loadAppVersion();
        }
        refresh(state.selectedView, current.takePendingPreferredItem()).catch(() => {});
        if (firstDisplay.current) {
            firstDisplay.current = false;
            void catalog.refreshSpaces();
            void refreshSyncStatus();
            current.firstDisplayIssued?.();
        }
        // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [state.selectedView, state.selectedSpaceId, state.selectedSpaceTypeId]);

    // The reloads after change events. A burst of events (a sync pass, an
    // import, another window's changes) must not start a reload per event:
    // each runs at most once at a time, and the events that come meanwhile
    // are served by one more run, which reads the view, filters, query and
    // kept item current when it starts.
    const reloadAfterItemsChanged = useEvent(async () => {
        const query = latest.current.search.searchQuery;
        const catalogue = catalog.refreshSpaces();
        latest.current.onChangeEvent?.();
        void refreshSyncStatus();
        try {
            await catalogue;
            const navigation = model().navigation;
            await refresh(navigation.selectedView, KEEP_CURRENT_ITEM);
            if (query !== "") {
                await search.refreshSearchResults(query, navigation.selectedSpaceId, navigation.selectedSpaceTypeId);
            }
        } catch {
            // The bridge has logged the failing load.
        }
    });
    const reloadAfterSyncStatus = useEvent(async () => {
        const catalogue = catalog.refreshSpaces();
        latest.current.onChangeEvent?.();
        try {
            await catalogue;
            await refresh(model().navigation.selectedView, KEEP_CURRENT_ITEM);
        } catch {
            // The bridge has logged the failing load.
        }
    });
    const [onItemsChanged] = useState(() =>
        coalesce(
            () => reloadAfterItemsChanged(),
            () => undefined,
        ),
    );
    const [reloadSynced] = useState(() =>
        coalesce(
            () => reloadAfterSyncStatus(),
            () => undefined,
        ),
    );
    const onSyncStatusChanged = useEvent((payload: unknown) => {
        const status = payload as SyncStatus;
        acceptSyncStatusEvent(status);
        setStatus(
            typeof status?.message === "string" ? status.message : "",
            status?.state === "error" ? "failure" : "info",
        );
        void reloadSynced(undefined);
    });

    useEffect(() => {
        const source = input.desktopEvents;
        if (source === null) return;
        return subscribeToChangeEvents(source, {
            onSyncStatusChanged: (event) => onSyncStatusChanged(event.payload),
            onItemsChanged: () => void onItemsChanged(undefined),
            onSubscribeFailed: () => setStatus("Desktop event listener unavailable", "failure"),
        });
        // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [input.desktopEvents]);

    // The Space keys of the main window.
    useEffect(() => {
        const onKey = (event: KeyboardEvent) => {
            const current = latest.current;
            const filters = current.spaceFilters;
            if (filters.filterPickerOpen || filters.itemPickerOpen || current.modalOpen) return;
            if (current.itemCommands.imagePreview !== null) return;
            if (isEditableTarget(event.target)) return;
            const space = spaceForShortcut(event, {
                isApplePlatform: current.isApplePlatform,
                pins: current.pins,
                activeSpaces: current.selection.activeSpaces,
                selectedSpaceId: model().navigation.selectedSpaceId,
            });
            if (space === null) return;
            event.preventDefault();
            dispatch({ type: "selectSpaceShortcut", spaceId: space.id });
            filters.closeBothPickers();
            setStatus(`Space: ${space.name}`);
        };
        window.addEventListener("keydown", onKey);
        return () => window.removeEventListener("keydown", onKey);
    }, [latest, model, dispatch, setStatus]);

    // Paste and drop onto the current item while it is outside the trash.
    const attachable = editing.currentItem !== null && state.selectedView !== "trash";
    useEffect(() => {
        if (!attachable) return;
        const onPaste = (event: ClipboardEvent) => {
            const clipboard = event.clipboardData;
            if (clipboard === null) return;
            const files = Array.from(clipboard.files ?? []);
            if (files.length > 0) {
                event.preventDefault();
                void itemCommands.attachPastedFilesToCurrentItem(files);
                return;
            }
            const paths = filePathsOfData(clipboard);
            if (paths.length > 0) {
                event.preventDefault();
                void itemCommands.attachFilePathsToCurrentItem(paths);
            }
        };
        document.addEventListener("paste", onPaste);
        const stopDrops = input.subscribeFileDrops({
            onPaths: (paths) => void itemCommands.attachFilePathsToCurrentItem(paths),
        });
        return () => {
            document.removeEventListener("paste", onPaste);
            stopDrops();
        };
        // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [attachable]);
}
