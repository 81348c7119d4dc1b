// The Quick Capture view's pure rules: attachment entries, the capture mode and
// the paste summary.

export type ScreenMode = "area" | "screen" | "window";

export const QUICK_CAPTURE_SOURCE = "desktop_hotkey";

export interface AttachmentEntry {
    id: string;
    draft: CaptureAssetDraft;
    kind: "image" | "file";
    fileName: string;
    sizeBytes: number;
    previewUrl: string | null;
}

/** Bytes a Base64 text stands for, rounded up. */
export function base64ByteLength(base64: string): number {
    return Math.ceil((base64.length * 3) / 4);
}

export function attachmentEntry(draft: CaptureAssetDraft, listLength: number, nowMillis: number): AttachmentEntry {
    const kind = draft.kind === "image" ? "image" : "file";
    return {
        id: `asset-${nowMillis}-${listLength}`,
        draft,
        kind,
        fileName: draft.originalFilename !== "" ? draft.originalFilename : `capture-${listLength + 1}`,
        sizeBytes: base64ByteLength(draft.bytesBase64),
        previewUrl:
            kind === "image" && draft.bytesBase64 !== "" ? `data:${draft.mimeType};base64,${draft.bytesBase64}` : null,
    };
}

/** A stored default mode other than the three screen modes reads as "area". */
export function screenModeOf(mode: string | null | undefined): ScreenMode {
    return mode === "screen" || mode === "window" || mode === "area" ? mode : "area";
}

export function modeLabel(mode: string): string {
    return mode === "screen" ? "Screen" : mode === "window" ? "Window" : "Area";
}

export interface ClipboardItemSummary {
    itemCount: number;
    itemTypes: string;
}

export function clipboardItemSummary(types: readonly string[]): ClipboardItemSummary {
    const distinct = [...new Set(types.filter((type) => type !== ""))].sort();
    return { itemCount: types.length, itemTypes: distinct.length > 0 ? distinct.join(",") : "none" };
}

/** The active space with the id, else the active General space, else none. */
export function selectedSpaceOf(activeSpaces: readonly Space[], selectedId: string): Space | null {
    return (
        activeSpaces.find((space) => space.id === selectedId) ??
        activeSpaces.find((space) => space.id === "space_general") ??
        null
    );
}

export function isPastedImageType(type: string): boolean {
    return type === "image/png" || type === "image/jpeg";
}
