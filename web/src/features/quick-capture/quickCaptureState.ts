// The Quick Capture view's state and the one reducer that changes it.

import {
    GENERAL_SPACE_ID,
    INITIAL_CAPTURE_PREFERENCES,
    type NormalisedCapturePreferences,
} from "../../ui/capturePreferences";
import { FALLBACK_SPACE_TYPE_ID, validNewSpaceTypeId } from "../../ui/spaceGrouping";
import { attachmentEntry, screenModeOf, type AttachmentEntry, type ScreenMode } from "./quickCaptureModel";

export interface QuickCaptureState {
    body: string;
    mode: ScreenMode;
    attachments: AttachmentEntry[];
    error: string;
    hint: string;
    saving: boolean;
    capturing: boolean;
    spaces: Space[];
    spaceTypes: SpaceType[];
    preferences: NormalisedCapturePreferences;
    selectedSpaceId: string;
    switcherOpen: boolean;
    switcherSearch: string;
    newSpaceName: string;
    newSpaceTypeId: string;
    dockHovered: boolean;
    dockFocused: boolean;
    modeMenuOpen: boolean;
    dragOver: boolean;
}

export const INITIAL_QUICK_CAPTURE_STATE: QuickCaptureState = {
    body: "",
    mode: "area",
    attachments: [],
    error: "",
    hint: "",
    saving: false,
    capturing: false,
    spaces: [],
    spaceTypes: [],
    preferences: INITIAL_CAPTURE_PREFERENCES,
    selectedSpaceId: GENERAL_SPACE_ID,
    switcherOpen: false,
    switcherSearch: "",
    newSpaceName: "",
    newSpaceTypeId: FALLBACK_SPACE_TYPE_ID,
    dockHovered: false,
    dockFocused: false,
    modeMenuOpen: false,
    dragOver: false,
};

export type QuickCaptureAction =
    /** Spaces, types and preferences as loaded on showing; the last Space used is selected when active. */
    | {
          type: "loaded";
          preferences: NormalisedCapturePreferences;
          storedMode: CaptureMode;
          spaces: Space[];
          spaceTypes: SpaceType[];
      }
    | { type: "setPreferences"; preferences: NormalisedCapturePreferences }
    | { type: "selectSpace"; spaceId: string }
    | { type: "spaceCreated"; space: Space }
    | { type: "typeBody"; body: string }
    | { type: "setHint"; hint: string }
    | { type: "setError"; error: string }
    /** An attachment step begins: error and hint cleared, capturing set, the mode menu closed when asked. */
    | { type: "startCapture"; closeModeMenu: boolean }
    /** Error and hint cleared without a step of its own (the native clipboard attempt). */
    | { type: "clearMessages" }
    | { type: "endCapture"; leaveDock: boolean }
    | { type: "addAttachments"; drafts: CaptureAssetDraft[]; now: number }
    | { type: "removeAttachment"; id: string }
    | { type: "startSave" }
    | { type: "saveFailed"; error: string }
    /** After a save, Escape or the close button: everything typed and attached is dropped. */
    | { type: "discard" }
    | { type: "chooseMode"; mode: ScreenMode }
    | { type: "setSwitcherOpen"; open: boolean }
    | { type: "setSwitcherSearch"; text: string }
    | { type: "setNewSpaceName"; name: string }
    | { type: "setNewSpaceTypeId"; id: string }
    | { type: "setDockHovered"; hovered: boolean }
    | { type: "setDockFocused"; focused: boolean }
    | { type: "setModeMenuOpen"; open: boolean }
    | { type: "setDragOver"; over: boolean };

export function quickCaptureReducer(state: QuickCaptureState, action: QuickCaptureAction): QuickCaptureState {
    switch (action.type) {
        case "loaded": {
            const active = action.spaces.filter((space) => space.status === "active");
            const last = action.preferences.lastSpaceId;
            return {
                ...state,
                preferences: action.preferences,
                selectedSpaceId: active.some((space) => space.id === last) ? last : GENERAL_SPACE_ID,
                spaces: action.spaces,
                spaceTypes: action.spaceTypes,
                newSpaceTypeId: validNewSpaceTypeId("", action.spaceTypes),
                // "paste" is no screenshot mode: the mode shown stays.
                mode: action.storedMode !== "paste" ? screenModeOf(action.storedMode) : state.mode,
            };
        }
        case "setPreferences":
            return { ...state, preferences: action.preferences };
        case "selectSpace":
            return { ...state, selectedSpaceId: action.spaceId, switcherOpen: false, switcherSearch: "" };
        case "spaceCreated":
            return { ...state, spaces: [...state.spaces, action.space], newSpaceName: "" };
        case "typeBody":
            // Typing clears the hint, not the error.
            return { ...state, body: action.body, hint: "" };
        case "setHint":
            return { ...state, hint: action.hint };
        case "setError":
            return { ...state, error: action.error };
        case "startCapture":
            return {
                ...state,
                capturing: true,
                error: "",
                hint: "",
                modeMenuOpen: action.closeModeMenu ? false : state.modeMenuOpen,
            };
        case "clearMessages":
            return { ...state, error: "", hint: "" };
        case "endCapture":
            return { ...state, capturing: false, dockFocused: action.leaveDock ? false : state.dockFocused };
        case "addAttachments": {
            const attachments = [...state.attachments];
            for (const draft of action.drafts) {
                attachments.push(attachmentEntry(draft, attachments.length, action.now));
            }
            return { ...state, attachments };
        }
        case "removeAttachment":
            return { ...state, attachments: state.attachments.filter((entry) => entry.id !== action.id) };
        case "startSave":
            return { ...state, saving: true, error: "" };
        case "saveFailed":
            return { ...state, saving: false, error: action.error };
        case "discard":
            return {
                ...state,
                body: "",
                attachments: [],
                saving: false,
                capturing: false,
                error: "",
                hint: "",
                modeMenuOpen: false,
                dockHovered: false,
                dockFocused: false,
            };
        case "chooseMode":
            return { ...state, modeMenuOpen: false, mode: action.mode };
        case "setSwitcherOpen":
            return { ...state, switcherOpen: action.open };
        case "setSwitcherSearch":
            return { ...state, switcherSearch: action.text };
        case "setNewSpaceName":
            return { ...state, newSpaceName: action.name };
        case "setNewSpaceTypeId":
            return { ...state, newSpaceTypeId: action.id };
        case "setDockHovered":
            return state.dockHovered === action.hovered ? state : { ...state, dockHovered: action.hovered };
        case "setDockFocused":
            return state.dockFocused === action.focused ? state : { ...state, dockFocused: action.focused };
        case "setModeMenuOpen":
            return { ...state, modeMenuOpen: action.open };
        case "setDragOver":
            return { ...state, dragOver: action.over };
    }
}
