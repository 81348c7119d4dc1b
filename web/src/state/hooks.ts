// The narrow hooks through which the feature folders read and change the
// workbench's state: each hands out one part and the operations on it, and
// renders its caller again only when that part changes.

import { useCallback, useContext, useMemo, useSyncExternalStore, type RefObject } from "react";
import type { NormalisedCapturePreferences } from "../ui/capturePreferences";
import type { NavigationAction } from "./navigation";
import type { QueueCounts } from "./queueLoading";
import { WorkbenchContext, type WorkbenchContextValue } from "./WorkbenchProvider";
import type { WorkbenchModel } from "./workbenchModel";
import type { SetStatus } from "../ui/statusLine";

function useWorkbenchContext(): WorkbenchContextValue {
    const value = useContext(WorkbenchContext);
    if (value === null) throw new Error("the workbench's hooks need its WorkbenchProvider");
    return value;
}

function useModel<T>(select: (model: WorkbenchModel) => T): T {
    const { store } = useWorkbenchContext();
    return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}

/** The latest state, for steps that finish after the render that started them. */
export function useLatestModel(): () => WorkbenchModel {
    return useWorkbenchContext().store.getState;
}

export function useNavigation() {
    const { store } = useWorkbenchContext();
    const navigation = useModel((model) => model.navigation);
    const dispatch = useCallback((action: NavigationAction) => store.dispatch(action), [store]);
    return { navigation, dispatch };
}

export function useStatusLine() {
    const status = useModel((model) => model.status);
    const failure = useModel((model) => model.statusTone === "failure");
    return { status, failure, setStatus: useSetStatus() };
}

/** The writer alone, for blocks that report but never show the line. */
export function useSetStatus(): SetStatus {
    const { store } = useWorkbenchContext();
    return useCallback<SetStatus>((text, tone = "info") => store.dispatch({ type: "setStatus", text, tone }), [store]);
}

export function useCatalog() {
    const { store, operations } = useWorkbenchContext();
    const catalog = useModel((model) => model.catalog);
    return useMemo(
        () => ({
            ...catalog,
            refreshSpaces: operations.refreshSpaces,
            setSpaces: (spaces: Space[]) => store.dispatch({ type: "setSpaces", spaces }),
            setCapturePreferences: (preferences: CapturePreferences | NormalisedCapturePreferences) =>
                store.dispatch({ type: "setCapturePreferences", preferences }),
        }),
        [catalog, operations, store],
    );
}

export function useQueue() {
    const { store, operations } = useWorkbenchContext();
    const queue = useModel((model) => model.queue);
    return useMemo(
        () => ({
            ...queue,
            refresh: operations.refresh,
            setItems: (items: ConsumableItem[]) => store.dispatch({ type: "setItems", items }),
            setWholeProfileCounts: (counts: QueueCounts) => store.dispatch({ type: "setWholeProfileCounts", counts }),
        }),
        [queue, operations, store],
    );
}

export function useCurrentItem() {
    const { store } = useWorkbenchContext();
    const currentItem = useModel((model) => model.currentItem);
    return useMemo(
        () => ({
            currentItem,
            /** The user's pick: closes the item Space picker and ends the editor. */
            chooseCurrentItem: (item: ConsumableItem | null) => store.dispatch({ type: "chooseCurrentItem", item }),
            /** A command's answer for the current item: it becomes current, also in the list when asked. */
            itemUpdated: (item: ConsumableItem, replaceInList = true) =>
                store.dispatch({ type: "itemUpdated", item, replaceInList }),
        }),
        [currentItem, store],
    );
}

export function useEditorState() {
    const { store } = useWorkbenchContext();
    const editing = useModel((model) => model.editing);
    return useMemo(
        () => ({
            ...editing,
            startEdit: (itemId: string, body: string) => store.dispatch({ type: "startEdit", itemId, body }),
            setEditBody: (body: string) => store.dispatch({ type: "setEditBody", body }),
            setEditSaving: (saving: boolean) => store.dispatch({ type: "setEditSaving", saving }),
            resetEditing: () => store.dispatch({ type: "resetEditing" }),
        }),
        [editing, store],
    );
}

export interface SpacePickersBlock {
    filterPickerOpen: boolean;
    filterSearch: string;
    itemPickerOpen: boolean;
    itemSearch: string;
    filterAnchor: RefObject<HTMLDivElement | null>;
    itemAnchor: RefObject<HTMLButtonElement | null>;
    toggleSpaceFilterPicker: () => void;
    closeSpaceFilterPicker: () => void;
    setSpaceFilterSearch: (text: string) => void;
    toggleItemSpacePicker: () => void;
    closeItemSpacePicker: () => void;
    setItemSpaceSearch: (text: string) => void;
    setItemSpacePickerOpen: (open: boolean) => void;
    closeBothPickers: () => void;
}

export function useSpacePickers(): SpacePickersBlock {
    const { store, filterAnchor, itemAnchor } = useWorkbenchContext();
    const pickers = useModel((model) => model.pickers);
    return useMemo(
        () => ({
            filterPickerOpen: pickers.filterOpen,
            filterSearch: pickers.filterSearch,
            itemPickerOpen: pickers.itemOpen,
            itemSearch: pickers.itemSearch,
            filterAnchor,
            itemAnchor,
            toggleSpaceFilterPicker: () => store.dispatch({ type: "toggleFilterPicker" }),
            closeSpaceFilterPicker: () => store.dispatch({ type: "closeFilterPicker" }),
            setSpaceFilterSearch: (text: string) => store.dispatch({ type: "setFilterSearch", text }),
            toggleItemSpacePicker: () => store.dispatch({ type: "toggleItemPicker" }),
            closeItemSpacePicker: () => store.dispatch({ type: "closeItemPicker" }),
            setItemSpaceSearch: (text: string) => store.dispatch({ type: "setItemSearch", text }),
            setItemSpacePickerOpen: (open: boolean) => store.dispatch({ type: "setItemPickerOpen", open }),
            closeBothPickers: () => store.dispatch({ type: "closePickers" }),
        }),
        [pickers, store, filterAnchor, itemAnchor],
    );
}

export function useSyncStatus() {
    const { operations } = useWorkbenchContext();
    const syncStatus = useModel((model) => model.syncStatus);
    return {
        syncStatus,
        refreshSyncStatus: operations.refreshSyncStatus,
        showSyncStatusAnswer: operations.showSyncStatusAnswer,
        acceptSyncStatusEvent: operations.acceptSyncStatusEvent,
    };
}

/** The operations that change no part themselves: the changing-command wrapper and the full reload. */
export function useWorkbenchOperations() {
    const { operations } = useWorkbenchContext();
    return operations;
}
