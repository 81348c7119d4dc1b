// The Manage Spaces dialog's own state, created afresh each time it opens, and
// the values it derives from the catalogue.

import { compareByName, orderSpaceTypes } from "../../ui/spaceGrouping";

export type SpaceManagementTab = "spaces" | "types" | "shortcuts";

export interface SpaceManagementState {
    activeTab: SpaceManagementTab;
    managedSpaceId: string | null;
    renamingSpaceId: string | null;
    renameValue: string;
    managedSpaceTypeId: string | null;
    creatingSpaceType: boolean;
    newSpaceTypeName: string;
    renamingSpaceTypeId: string | null;
    renameSpaceTypeValue: string;
}

export const INITIAL_SPACE_MANAGEMENT_STATE: SpaceManagementState = {
    activeTab: "spaces",
    managedSpaceId: null,
    renamingSpaceId: null,
    renameValue: "",
    managedSpaceTypeId: null,
    creatingSpaceType: false,
    newSpaceTypeName: "",
    renamingSpaceTypeId: null,
    renameSpaceTypeValue: "",
};

export type SpaceManagementAction =
    | { type: "selectTab"; tab: SpaceManagementTab }
    | { type: "selectManagedSpace"; spaceId: string }
    | { type: "syncManagedSpace"; spaceId: string | null }
    | { type: "startRenameSpace"; space: Space }
    | { type: "cancelRenameSpace" }
    | { type: "setRenameValue"; value: string }
    | { type: "selectManagedSpaceType"; spaceTypeId: string }
    | { type: "syncManagedSpaceType"; spaceTypeId: string | null }
    | { type: "startCreateSpaceType" }
    | { type: "cancelCreateSpaceType" }
    | { type: "finishCreateSpaceType"; spaceTypeId: string }
    | { type: "setNewSpaceTypeName"; value: string }
    | { type: "startRenameSpaceType"; name: string; spaceTypeId: string }
    | { type: "setRenameSpaceTypeValue"; value: string }
    | { type: "cancelRenameSpaceType" }
    | { type: "finishRenameSpaceType"; spaceTypeId: string };

const endSpaceRename = { renamingSpaceId: null, renameValue: "" };
const endTypeRename = { renamingSpaceTypeId: null, renameSpaceTypeValue: "" };

export function spaceManagementReducer(
    state: SpaceManagementState,
    action: SpaceManagementAction,
): SpaceManagementState {
    switch (action.type) {
        case "selectTab":
            return { ...state, activeTab: action.tab };
        case "selectManagedSpace":
            return { ...state, managedSpaceId: action.spaceId, ...endSpaceRename };
        case "syncManagedSpace":
            return state.managedSpaceId === action.spaceId ? state : { ...state, managedSpaceId: action.spaceId };
        case "startRenameSpace":
            return { ...state, renamingSpaceId: action.space.id, renameValue: action.space.name };
        case "cancelRenameSpace":
            return { ...state, ...endSpaceRename };
        case "setRenameValue":
            return { ...state, renameValue: action.value };
        case "selectManagedSpaceType":
            return { ...state, managedSpaceTypeId: action.spaceTypeId, creatingSpaceType: false, ...endTypeRename };
        case "syncManagedSpaceType":
            return state.managedSpaceTypeId === action.spaceTypeId
                ? state
                : { ...state, managedSpaceTypeId: action.spaceTypeId };
        case "startCreateSpaceType":
            return { ...state, creatingSpaceType: true, newSpaceTypeName: "", renamingSpaceTypeId: null };
        case "cancelCreateSpaceType":
            return { ...state, creatingSpaceType: false, newSpaceTypeName: "" };
        case "finishCreateSpaceType":
            return { ...state, creatingSpaceType: false, managedSpaceTypeId: action.spaceTypeId, newSpaceTypeName: "" };
        case "setNewSpaceTypeName":
            return { ...state, newSpaceTypeName: action.value };
        case "startRenameSpaceType":
            return { ...state, renamingSpaceTypeId: action.spaceTypeId, renameSpaceTypeValue: action.name };
        case "setRenameSpaceTypeValue":
            return { ...state, renameSpaceTypeValue: action.value };
        case "cancelRenameSpaceType":
            return { ...state, ...endTypeRename };
        case "finishRenameSpaceType":
            return { ...state, managedSpaceTypeId: action.spaceTypeId, ...endTypeRename };
    }
}

/** The space filter's space, else the first active non-system space, else the first active, else the first. */
export function defaultManagedSpace(spaces: readonly Space[], selectedSpaceId: string | null): Space | null {
    const active = spaces.filter((space) => space.status === "active");
    return (
        spaces.find((space) => space.id === selectedSpaceId) ??
        active.find((space) => !space.isSystem) ??
        active[0] ??
        spaces[0] ??
        null
    );
}

export function managedSpace(
    spaces: readonly Space[],
    managedSpaceId: string | null,
    selectedSpaceId: string | null,
): Space | null {
    return spaces.find((space) => space.id === managedSpaceId) ?? defaultManagedSpace(spaces, selectedSpaceId);
}

export function managedSpaceType(ordered: readonly SpaceType[], managedSpaceTypeId: string | null): SpaceType | null {
    return (
        ordered.find((type) => type.id === managedSpaceTypeId) ??
        ordered.find((type) => !type.isSystem) ??
        ordered[0] ??
        null
    );
}

export { orderSpaceTypes };

/** Options of a shortcut slot: system spaces first, then by name. */
export function slotSpaceOptions(activeSpaces: readonly Space[], locale?: string): Space[] {
    return [...activeSpaces].sort(
        (a, b) => Number(b.isSystem) - Number(a.isSystem) || compareByName(a.name, b.name, locale),
    );
}
