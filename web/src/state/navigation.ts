// The workbench's navigation state and the only actions that change it.

export type QueueView = "inbox" | "questions" | "starred" | "trash";
export type Destination = QueueView | "insights" | "settings";

export const QUEUE_VIEWS: readonly QueueView[] = ["inbox", "questions", "starred", "trash"];

export function isQueueView(value: string): value is QueueView {
    return (QUEUE_VIEWS as readonly string[]).includes(value);
}

export interface NavigationState {
    activeDestination: Destination;
    selectedView: QueueView;
    selectedSpaceId: string | null;
    selectedSpaceTypeId: string | null;
    settingsReturnDestination: Destination;
    systemMenuOpen: boolean;
}

export type NavigationAction =
    | { type: "selectQueue"; queueId: QueueView }
    | { type: "selectInsights" }
    | { type: "openSettings" }
    | { type: "closeSettings" }
    | { type: "toggleSystemMenu" }
    | { type: "selectSpaceShortcut"; spaceId: string }
    | { type: "selectCreatedSpace"; spaceId: string; spaceTypeId: string }
    | { type: "selectSpaceFilter"; spaceId: string | null }
    | { type: "selectSpaceTypeFilter"; spaceTypeId: string | null }
    | { type: "clearSpaceFilters" }
    | { type: "clearUnavailableFilters"; activeSpaceIds: readonly string[]; activeSpaceTypeIds: readonly string[] }
    | { type: "resetAfterBackupImport" }
    | { type: "openSearchResult"; queueId: QueueView }
    | { type: "clearSelectedSpaceIf"; spaceId: string }
    | { type: "clearSelectedSpaceTypeIf"; spaceTypeId: string };

export function initialNavigationState(destination: Destination = "inbox"): NavigationState {
    const selectedView = isQueueView(destination) ? destination : "inbox";
    return {
        activeDestination: destination,
        selectedView,
        selectedSpaceId: null,
        selectedSpaceTypeId: null,
        settingsReturnDestination: selectedView,
        systemMenuOpen: false,
    };
}

// Every navigation action's type, once; the compiler holds it to the union above.
const NAVIGATION_ACTION_TYPES: Readonly<Record<NavigationAction["type"], true>> = {
    selectQueue: true,
    selectInsights: true,
    openSettings: true,
    closeSettings: true,
    toggleSystemMenu: true,
    selectSpaceShortcut: true,
    selectCreatedSpace: true,
    selectSpaceFilter: true,
    selectSpaceTypeFilter: true,
    clearSpaceFilters: true,
    clearUnavailableFilters: true,
    resetAfterBackupImport: true,
    openSearchResult: true,
    clearSelectedSpaceIf: true,
    clearSelectedSpaceTypeIf: true,
};

export function isNavigationAction(action: { readonly type: string }): action is NavigationAction {
    return Object.hasOwn(NAVIGATION_ACTION_TYPES, action.type);
}

export function navigationReducer(state: NavigationState, action: NavigationAction): NavigationState {
    switch (action.type) {
        case "selectQueue":
        case "openSearchResult":
            return { ...state, activeDestination: action.queueId, selectedView: action.queueId, systemMenuOpen: false };
        case "selectInsights":
            return { ...state, activeDestination: "insights", systemMenuOpen: false };
        case "openSettings":
            return {
                ...state,
                settingsReturnDestination:
                    state.activeDestination === "settings" ? state.settingsReturnDestination : state.activeDestination,
                activeDestination: "settings",
                systemMenuOpen: false,
            };
        case "closeSettings": {
            const back = state.settingsReturnDestination;
            return {
                ...state,
                activeDestination: back,
                selectedView: isQueueView(back) ? back : state.selectedView,
                systemMenuOpen: false,
            };
        }
        case "toggleSystemMenu":
            return { ...state, systemMenuOpen: !state.systemMenuOpen };
        case "selectSpaceShortcut":
            return { ...state, selectedSpaceId: action.spaceId, selectedSpaceTypeId: null };
        case "selectCreatedSpace":
            return { ...state, selectedSpaceId: action.spaceId, selectedSpaceTypeId: action.spaceTypeId };
        case "selectSpaceFilter":
            return {
                ...state,
                selectedSpaceId: action.spaceId,
                selectedSpaceTypeId: action.spaceId !== null ? null : state.selectedSpaceTypeId,
            };
        case "selectSpaceTypeFilter":
            return { ...state, selectedSpaceId: null, selectedSpaceTypeId: action.spaceTypeId };
        case "clearSpaceFilters":
            return { ...state, selectedSpaceId: null, selectedSpaceTypeId: null };
        case "clearUnavailableFilters": {
            const spaceId =
                state.selectedSpaceId !== null && action.activeSpaceIds.includes(state.selectedSpaceId)
                    ? state.selectedSpaceId
                    : null;
            const spaceTypeId =
                state.selectedSpaceTypeId !== null && action.activeSpaceTypeIds.includes(state.selectedSpaceTypeId)
                    ? state.selectedSpaceTypeId
                    : null;
            if (spaceId === state.selectedSpaceId && spaceTypeId === state.selectedSpaceTypeId) {
                return state;
            }
            return { ...state, selectedSpaceId: spaceId, selectedSpaceTypeId: spaceTypeId };
        }
        case "resetAfterBackupImport":
            return {
                ...state,
                activeDestination: "inbox",
                selectedView: "inbox",
                settingsReturnDestination: "inbox",
                selectedSpaceId: null,
                selectedSpaceTypeId: null,
                systemMenuOpen: false,
            };
        case "clearSelectedSpaceIf":
            return state.selectedSpaceId === action.spaceId ? { ...state, selectedSpaceId: null } : state;
        case "clearSelectedSpaceTypeIf":
            return state.selectedSpaceTypeId === action.spaceTypeId ? { ...state, selectedSpaceTypeId: null } : state;
    }
}
