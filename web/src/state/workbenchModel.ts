// The workbench's one state: navigation, status line, catalogue, queue lists,
// the current item with its body editor, the two Space pickers and the sync
// status, and the one reducer that changes it.

import {
    INITIAL_CAPTURE_PREFERENCES,
    normaliseCapturePreferences,
    type NormalisedCapturePreferences,
} from "../ui/capturePreferences";
import {
    initialNavigationState,
    isNavigationAction,
    navigationReducer,
    type Destination,
    type NavigationAction,
    type NavigationState,
} from "./navigation";
import { ZERO_COUNTS, type QueueCounts } from "./queueLoading";
import type { StatusTone } from "../ui/statusLine";

export interface CatalogState {
    /** Every space, archived ones included, in the order the native side lists them. */
    spaces: Space[];
    spaceTypes: SpaceType[];
    capturePreferences: NormalisedCapturePreferences;
}

export interface QueueState {
    /** The selected view's list after the filters. */
    items: ConsumableItem[];
    counts: QueueCounts;
    /** Also written by the insights load. */
    wholeProfileCounts: QueueCounts;
    loading: boolean;
    /**
     * Whether the first lists have answered: until then the list, the panel and
     * the counts say that they are loading (or that the load failed), not
     * that the queue is empty.
     */
    firstLoad: "loading" | "failed" | "done";
}

export interface EditingState {
    itemId: string | null;
    body: string;
    saving: boolean;
}

/** Open flags and search texts of the two Space pickers; at most one is open. */
export interface PickersState {
    filterOpen: boolean;
    filterSearch: string;
    itemOpen: boolean;
    itemSearch: string;
}

export interface WorkbenchModel {
    navigation: NavigationState;
    status: string;
    statusTone: StatusTone;
    catalog: CatalogState;
    queue: QueueState;
    currentItem: ConsumableItem | null;
    editing: EditingState;
    pickers: PickersState;
    /** None until the first answer. */
    syncStatus: SyncStatus | null;
}

export type ModelAction =
    | NavigationAction
    | { type: "setStatus"; text: string; tone: StatusTone }
    | { type: "catalogLoaded"; spaces: Space[]; spaceTypes: SpaceType[]; preferences: CapturePreferences }
    | { type: "setSpaces"; spaces: Space[] }
    | { type: "setCapturePreferences"; preferences: CapturePreferences | NormalisedCapturePreferences }
    | { type: "setQueueLoading"; loading: boolean }
    | { type: "queueLoadFailed" }
    | {
          type: "queuesLoaded";
          items: ConsumableItem[];
          counts: QueueCounts;
          wholeProfileCounts: QueueCounts;
          currentItem: ConsumableItem | null;
      }
    | { type: "setItems"; items: ConsumableItem[] }
    | { type: "setWholeProfileCounts"; counts: QueueCounts }
    /** Makes the item current and puts it in place of the listed one of the same id. */
    | { type: "itemUpdated"; item: ConsumableItem; replaceInList: boolean }
    | { type: "chooseCurrentItem"; item: ConsumableItem | null }
    | { type: "startEdit"; itemId: string; body: string }
    | { type: "setEditBody"; body: string }
    | { type: "setEditSaving"; saving: boolean }
    | { type: "resetEditing" }
    | { type: "toggleFilterPicker" }
    | { type: "closeFilterPicker" }
    | { type: "setFilterSearch"; text: string }
    | { type: "toggleItemPicker" }
    | { type: "closeItemPicker" }
    | { type: "setItemSearch"; text: string }
    | { type: "setItemPickerOpen"; open: boolean }
    | { type: "closePickers" }
    | { type: "setSyncStatus"; status: SyncStatus };

const NO_EDIT: EditingState = { itemId: null, body: "", saving: false };

export function initialWorkbenchModel(destination: Destination = "inbox"): WorkbenchModel {
    return {
        navigation: initialNavigationState(destination),
        status: "Ready",
        statusTone: "info",
        catalog: { spaces: [], spaceTypes: [], capturePreferences: INITIAL_CAPTURE_PREFERENCES },
        queue: {
            items: [],
            counts: ZERO_COUNTS,
            wholeProfileCounts: ZERO_COUNTS,
            loading: false,
            firstLoad: "loading",
        },
        currentItem: null,
        editing: NO_EDIT,
        pickers: { filterOpen: false, filterSearch: "", itemOpen: false, itemSearch: "" },
        syncStatus: null,
    };
}

function pickers(model: WorkbenchModel, action: ModelAction): PickersState {
    const p = model.pickers;
    switch (action.type) {
        case "toggleFilterPicker":
            return p.filterOpen
                ? { ...p, filterOpen: false, filterSearch: "" }
                : { filterOpen: true, filterSearch: "", itemOpen: false, itemSearch: "" };
        case "closeFilterPicker":
            return { ...p, filterOpen: false, filterSearch: "" };
        case "setFilterSearch":
            return { ...p, filterSearch: action.text };
        case "toggleItemPicker":
            return p.itemOpen
                ? { ...p, itemOpen: false, itemSearch: "" }
                : { filterOpen: false, filterSearch: "", itemOpen: true, itemSearch: "" };
        case "closeItemPicker":
        case "startEdit":
            return { ...p, itemOpen: false, itemSearch: "" };
        case "setItemSearch":
            return { ...p, itemSearch: action.text };
        case "setItemPickerOpen":
            return { ...p, itemOpen: action.open, filterOpen: action.open ? false : p.filterOpen };
        case "chooseCurrentItem":
        case "openSearchResult":
            return { ...p, itemOpen: false };
        case "closePickers":
            return { filterOpen: false, filterSearch: "", itemOpen: false, itemSearch: "" };
        default:
            return p;
    }
}

function editing(model: WorkbenchModel, action: ModelAction): EditingState {
    const e = model.editing;
    switch (action.type) {
        case "startEdit":
            return { ...e, itemId: action.itemId, body: action.body };
        case "setEditBody":
            return { ...e, body: action.body };
        case "setEditSaving":
            return { ...e, saving: action.saving };
        case "resetEditing":
        case "chooseCurrentItem":
        case "openSearchResult":
        case "resetAfterBackupImport":
            return NO_EDIT;
        default:
            return e;
    }
}

function data(model: WorkbenchModel, action: ModelAction): WorkbenchModel {
    switch (action.type) {
        case "setStatus":
            return { ...model, status: action.text, statusTone: action.tone };
        case "catalogLoaded":
            return {
                ...model,
                catalog: {
                    spaces: action.spaces,
                    spaceTypes: action.spaceTypes,
                    capturePreferences: normaliseCapturePreferences(action.preferences),
                },
            };
        case "setSpaces":
            return { ...model, catalog: { ...model.catalog, spaces: action.spaces } };
        case "setCapturePreferences":
            return {
                ...model,
                catalog: { ...model.catalog, capturePreferences: normaliseCapturePreferences(action.preferences) },
            };
        case "setQueueLoading": {
            // Trying again after a failed first load shows the loading state again.
            const firstLoad = action.loading && model.queue.firstLoad === "failed" ? "loading" : model.queue.firstLoad;
            return { ...model, queue: { ...model.queue, loading: action.loading, firstLoad } };
        }
        case "queueLoadFailed":
            return model.queue.firstLoad === "done"
                ? model
                : { ...model, queue: { ...model.queue, firstLoad: "failed" } };
        case "queuesLoaded":
            return {
                ...model,
                queue: {
                    ...model.queue,
                    items: action.items,
                    counts: action.counts,
                    wholeProfileCounts: action.wholeProfileCounts,
                    firstLoad: "done",
                },
                currentItem: action.currentItem,
            };
        case "setItems":
            return { ...model, queue: { ...model.queue, items: action.items } };
        case "setWholeProfileCounts":
            return { ...model, queue: { ...model.queue, wholeProfileCounts: action.counts } };
        case "itemUpdated": {
            const updated = action.item;
            const items = action.replaceInList
                ? model.queue.items.map((item) => (item.id === updated.id ? updated : item))
                : model.queue.items;
            return { ...model, currentItem: updated, queue: { ...model.queue, items } };
        }
        case "chooseCurrentItem":
            return { ...model, currentItem: action.item };
        case "setSyncStatus":
            return { ...model, syncStatus: action.status };
        default:
            return model;
    }
}

export function workbenchModelReducer(model: WorkbenchModel, action: ModelAction): WorkbenchModel {
    const navigation = isNavigationAction(action) ? navigationReducer(model.navigation, action) : model.navigation;
    let next = data(model, action);
    next = { ...next, navigation, pickers: pickers(model, action), editing: editing(model, action) };
    // The editor belongs to one item: another current item or view ends it.
    if (
        next.editing !== NO_EDIT &&
        (next.currentItem?.id !== model.currentItem?.id ||
            next.navigation.selectedView !== model.navigation.selectedView)
    ) {
        next = { ...next, editing: NO_EDIT };
    }
    return unchangedParts(model, next);
}

/** Keeps the model itself when no part changed, so a no-op action renders nothing. */
function unchangedParts(before: WorkbenchModel, after: WorkbenchModel): WorkbenchModel {
    for (const key of Object.keys(after) as (keyof WorkbenchModel)[]) {
        if (before[key] !== after[key]) return after;
    }
    return before;
}
