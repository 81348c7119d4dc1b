// What the workbench does on its own: the first loads, the reloads on change
// events and filter changes, the Space keys, and the page-wide paste and drop
// onto the current item.

import { useEffect, useLayoutEffect, useRef } from "react";
import { subscribeToChangeEvents, type DesktopEventSource } from "../../bridge/desktopEvents";
import { filePathsOfData } from "../../bridge/fileList";
import type { FileDropSubscriber } from "../../bridge/page";
import { useEvent, useLatest } from "../../ui/hooks";
import { isEditableTarget, spaceForShortcut } from "../../ui/spaceShortcuts";
import type { EditingBlock, ItemCommands } from "../current-item/useItemCommands";
import type { SearchBlock } from "../queue/useSearch";
import type { SpaceFiltersBlock } from "../queue/useSpaceFilters";
import type { Selection } from "./selection";
import type { WorkbenchData } from "./useWorkbenchData";

export interface WorkbenchEffectsInput {
    desktopEvents: DesktopEventSource | null;
    subscribeFileDrops: FileDropSubscriber;
    isApplePlatform: boolean;
    data: WorkbenchData;
    selection: Selection;
    search: SearchBlock;
    spaceFilters: SpaceFiltersBlock;
    editing: EditingBlock;
    itemCommands: ItemCommands;
    modalOpen: boolean;
    takePendingPreferredItem: () => string | null;
    /** The first loads of the shortcut and version blocks. */
    loadShortcutStatus: () => Promise<void>;
    loadAppVersion: () => Promise<void>;
    /** Reloads that other blocks add to the change events (the insights, while shown). */
    onChangeEvent?: () => void;
}

export function useWorkbenchEffects(input: WorkbenchEffectsInput): void {
    const { data, search, editing, itemCommands } = input;
    const { state } = data;
    const latest = useLatest(input);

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
        data.queueData.refresh(state.selectedView, current.takePendingPreferredItem()).catch(() => {});
        if (firstDisplay.current) {
            firstDisplay.current = false;
            void data.catalog.refreshSpaces();
            void data.refreshSyncStatus();
        }
        // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [state.selectedView, state.selectedSpaceId, state.selectedSpaceTypeId]);

    const keptItemId = () => latest.current.editing.editingItemId ?? data.currentItemRef.current?.id ?? null;

    const onItemsChanged = useEvent(async () => {
        const kept = keptItemId();
        const navigation = data.stateRef.current;
        const query = latest.current.search.searchQuery;
        const catalogue = data.catalog.refreshSpaces();
        latest.current.onChangeEvent?.();
        void data.refreshSyncStatus();
        try {
            await catalogue;
            await data.queueData.refresh(navigation.selectedView, kept);
            if (query !== "") {
                await search.refreshSearchResults(query, navigation.selectedSpaceId, navigation.selectedSpaceTypeId);
            }
        } catch {
            // The bridge has logged the failing load.
        }
    });

    const onSyncStatusChanged = useEvent(async (payload: unknown) => {
        const status = payload as SyncStatus;
        data.acceptSyncStatusEvent(status);
        data.setStatus(typeof status?.message === "string" ? status.message : "");
        const kept = keptItemId();
        const catalogue = data.catalog.refreshSpaces();
        latest.current.onChangeEvent?.();
        try {
            await catalogue;
            await data.queueData.refresh(data.stateRef.current.selectedView, kept);
        } catch {
            // The bridge has logged the failing load.
        }
    });

    useEffect(() => {
        const source = input.desktopEvents;
        if (source === null) return;
        return subscribeToChangeEvents(source, {
            onSyncStatusChanged: (event) => void onSyncStatusChanged(event.payload),
            onItemsChanged: () => void onItemsChanged(),
            onSubscribeFailed: () => data.setStatus("Desktop event listener unavailable"),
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
                pins: current.data.catalog.capturePreferences.pinnedSpaceIds,
                activeSpaces: current.selection.activeSpaces,
                selectedSpaceId: current.data.stateRef.current.selectedSpaceId,
            });
            if (space === null) return;
            event.preventDefault();
            current.data.dispatch({ type: "selectSpaceShortcut", spaceId: space.id });
            filters.closeBothPickers();
            current.data.setStatus(`Space: ${space.name}`);
        };
        window.addEventListener("keydown", onKey);
        return () => window.removeEventListener("keydown", onKey);
    }, [latest]);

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
