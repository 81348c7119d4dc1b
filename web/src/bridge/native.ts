// The one object through which the page reaches its host. Everything else in the
// UI goes through the typed layers built on it (commands, window, events, drops,
// clipboard, asset URLs); nothing outside this folder touches it.
//
// Both hosts provide it, before any script of the page runs, as the property
// `marlindeNative` of the page's global object, with the same script
// (./bridgeScript.ts) over their own transport:
//   - the desktop program, as a WebKit user script over its script message
//     handler with reply;
//   - the UI test host, over fetch('/invoke') and EventSource('/events').
// A page opened without either (an ordinary browser tab) still renders: the
// accessor below answers null and every command fails.
//
// Contract:
//
// invoke(name, args): Promise<unknown>
//   Runs the named command with `args`, a plain JSON object (camelCase keys;
//   keys never undefined, null sent as null). Resolves with the command's JSON
//   answer as a parsed value, deeply frozen (null for commands without a
//   result); equal answers may be one value. Rejects with the command's error
//   text as a string, unchanged: argument errors, the command's own failures
//   and "Command <name> not found" alike. Answered once.
//
// listen(event, handler): Promise<() => void>
//   Subscribes to a change event emitted by the native side ("marlinde://
//   items-changed", "marlinde://sync-status-changed") to every view, hidden ones
//   included. The handler gets { event, payload } with the payload as a parsed
//   JSON value, deeply frozen and the same for every handler. Resolves with a
//   function that ends the subscription; rejects with an error text when the
//   host cannot subscribe.
//
// window: the four window operations of the hosting window. Each resolves when
//   the host has carried it out and rejects with an error text otherwise.
//   startDragging()   begin a native move of the window (called on a primary
//                     button press in the page's drag zone)
//   minimize()        minimise the window
//   toggleMaximize()  maximise or restore it
//   close()           ask to close it (the desktop program hides it to the tray)
//
// readClipboardImage(): Promise<ClipboardImage>
//   Reads an image from the system clipboard. Resolves with its size and its
//   pixels as RGBA, 8 bits per channel, rows top to bottom, no padding, the
//   bytes Base64-encoded (standard alphabet, padded): width * height * 4 bytes.
//   Rejects with an error text when the clipboard holds no image; that text
//   contains "clipboard is empty" or "no image" so the page can tell "nothing to
//   paste" from a real failure.
//
// onDragDrop(handler): Promise<() => void>
//   Subscribes to the web view's file drags. The handler gets
//   { type: "enter" | "over" | "leave" | "drop", paths }: `paths` holds the
//   absolute paths of the dragged files on "enter" and "drop" (may be empty
//   otherwise). Resolves with a function that ends the subscription.
//
// assetUrlPrefix: string
//   Where the host serves local attachment files. The page turns an absolute
//   file path into a URL by appending each path segment, percent-encoded, after
//   a "/": prefix "marlinde-asset://localhost" and path "/home/a b/x.png" give
//   "marlinde-asset://localhost/home/a%20b/x.png". The host decodes the
//   segments and serves only files inside its asset scope.

export interface NativeEvent {
    event: string;
    payload: unknown;
}

export interface ClipboardImage {
    width: number;
    height: number;
    rgbaBase64: string;
}

export type DragDropEventType = "enter" | "over" | "leave" | "drop";

export interface DragDropEvent {
    type: DragDropEventType;
    paths: string[];
}

export interface NativeWindowOperations {
    startDragging(): Promise<void>;
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    close(): Promise<void>;
}

export interface MarlindeNative {
    invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
    listen(event: string, handler: (event: NativeEvent) => void): Promise<() => void>;
    window: NativeWindowOperations;
    readClipboardImage(): Promise<ClipboardImage>;
    onDragDrop(handler: (event: DragDropEvent) => void): Promise<() => void>;
    assetUrlPrefix: string;
}

declare global {
    // Set by the host before the page's scripts run.
    var marlindeNative: MarlindeNative | undefined;
}

export const NATIVE_UNAVAILABLE = "Marlinde desktop bridge is unavailable";

/** The host's bridge, or null when the page runs outside a host. */
export function nativeBridge(): MarlindeNative | null {
    const candidate = globalThis.marlindeNative;
    if (candidate === undefined || candidate === null || typeof candidate.invoke !== "function") {
        return null;
    }
    return candidate;
}
