// The in-window Space keys shared by the workbench and Quick Capture: the
// command modifier with 1-9 selects a pinned space, with Alt and an arrow the
// previous or next active space.

import { activePinnedSpace } from "./capturePreferences";

export interface ShortcutKey {
    key: string;
    code?: string;
    ctrlKey: boolean;
    metaKey: boolean;
    altKey: boolean;
    shiftKey: boolean;
}

export interface SpaceShortcutContext {
    isApplePlatform: boolean;
    pins: readonly (string | null)[];
    activeSpaces: readonly Space[];
    selectedSpaceId: string | null;
}

function slotOfKey(event: ShortcutKey): number | null {
    if (/^[1-9]$/.test(event.key)) {
        return Number(event.key);
    }
    const code = /^Digit([1-9])$/.exec(event.code ?? "");
    return code ? Number(code[1]) : null;
}

/** The space a key selects, or null when the key is not a Space shortcut (and must pass through). */
export function spaceForShortcut(event: ShortcutKey, context: SpaceShortcutContext): Space | null {
    const commandDown = context.isApplePlatform ? event.metaKey : event.ctrlKey;
    const otherDown = context.isApplePlatform ? event.ctrlKey : event.metaKey;
    if (!commandDown || otherDown || event.shiftKey) {
        return null;
    }
    if (!event.altKey) {
        const slot = slotOfKey(event);
        return slot === null ? null : activePinnedSpace(context.pins, slot, context.activeSpaces);
    }
    const step = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
    const count = context.activeSpaces.length;
    if (step === 0 || count === 0) {
        return null;
    }
    const found = context.activeSpaces.findIndex((space) => space.id === context.selectedSpaceId);
    const from = found < 0 ? 0 : found;
    return context.activeSpaces[(from + step + count) % count] ?? null;
}

/** Inputs, text areas, selects and editable content keep their keys. */
export function isEditableTarget(target: EventTarget | null): boolean {
    if (typeof Element === "undefined" || !(target instanceof Element)) {
        return false;
    }
    const tag = target.tagName;
    if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") {
        return true;
    }
    if (target instanceof HTMLElement && target.isContentEditable) {
        return true;
    }
    return target.closest("[contenteditable='true']") !== null;
}
