// Capture preferences as the UI holds them: a last space always set and exactly
// nine pinned slots.

export const GENERAL_SPACE_ID = "space_general";
export const PIN_SLOTS = 9;

export interface NormalisedCapturePreferences {
    defaultMode: CaptureMode;
    lastSpaceId: string;
    pinnedSpaceIds: (string | null)[];
}

export const INITIAL_CAPTURE_PREFERENCES: NormalisedCapturePreferences = {
    defaultMode: "area",
    lastSpaceId: GENERAL_SPACE_ID,
    pinnedSpaceIds: Array.from({ length: PIN_SLOTS }, () => null),
};

export function normalisePins(pins: readonly (string | null | undefined)[] | null | undefined): (string | null)[] {
    return Array.from({ length: PIN_SLOTS }, (_unused, index) => pins?.[index] ?? null);
}

export function normaliseCapturePreferences(
    preferences: Partial<CapturePreferences> | null | undefined,
): NormalisedCapturePreferences {
    return {
        defaultMode: preferences?.defaultMode ?? INITIAL_CAPTURE_PREFERENCES.defaultMode,
        lastSpaceId: preferences?.lastSpaceId ?? GENERAL_SPACE_ID,
        pinnedSpaceIds: normalisePins(preferences?.pinnedSpaceIds),
    };
}

/** Puts a space into one slot (0-8), emptying every other slot that held it; null empties the slot. */
export function assignPinSlot(
    pins: readonly (string | null)[],
    index: number,
    spaceId: string | null,
): (string | null)[] {
    const next = normalisePins(pins);
    next[index] = null;
    if (spaceId !== null) {
        for (let slot = 0; slot < next.length; slot += 1) {
            if (next[slot] === spaceId) {
                next[slot] = null;
            }
        }
        next[index] = spaceId;
    }
    return next;
}

/** The id of the space pinned in a slot (1-9) when it is active. */
export function activePinnedSpace(
    pins: readonly (string | null)[],
    slot: number,
    activeSpaces: readonly Space[],
): Space | null {
    const id = pins[slot - 1];
    if (id === null || id === undefined) {
        return null;
    }
    return activeSpaces.find((space) => space.id === id) ?? null;
}
