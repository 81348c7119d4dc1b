// Where a floating picker goes: under its anchor, or above it when there is
// more room there, held inside the window.

export interface AnchorBox {
    left: number;
    right: number;
    top: number;
    bottom: number;
}

export interface FloatingPosition {
    left: number;
    top: number;
    width: number;
    height: number;
}

const MARGIN = 12;
const GAP = 6;
const MAX_WIDTH = 340;
const MIN_HEIGHT = 180;
const MAX_HEIGHT = 420;
const ROOM_TO_STAY_BELOW = 240;

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

export function placeFloatingPicker(anchor: AnchorBox, windowWidth: number, windowHeight: number): FloatingPosition {
    const width = Math.min(MAX_WIDTH, Math.max(0, windowWidth - 2 * MARGIN));
    const preferredLeft = anchor.left + width <= windowWidth - MARGIN ? anchor.left : anchor.right - width;
    const left = clamp(preferredLeft, MARGIN, Math.max(MARGIN, windowWidth - width - MARGIN));
    const roomBelow = windowHeight - anchor.bottom - GAP - MARGIN;
    const roomAbove = anchor.top - GAP - MARGIN;
    const upwards = roomBelow < ROOM_TO_STAY_BELOW && roomAbove > roomBelow;
    const height = Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, upwards ? roomAbove : roomBelow));
    const preferredTop = upwards ? anchor.top - GAP - height : anchor.bottom + GAP;
    const top = clamp(preferredTop, MARGIN, Math.max(MARGIN, windowHeight - height - MARGIN));
    return { left, top, width, height };
}
