// The file drop subscription: drag state and dropped paths from the host's web view.

import { errorText } from "./errorText";
import type { DragDropEvent, MarlindeNative } from "./native";
import type { RendererLog } from "./rendererLog";

export interface FileDropHandlers {
    onPaths: (paths: string[]) => void;
    onDragState?: (dragging: boolean) => void;
}

/** Starts the subscription; answers the function that ends it (also before it has started). */
export function subscribeToFileDrops(
    native: MarlindeNative | null,
    log: RendererLog,
    handlers: FileDropHandlers,
): () => void {
    if (native === null) {
        return () => {};
    }
    let ended = false;
    let release: (() => void) | null = null;
    const onEvent = (event: DragDropEvent) => {
        if (ended) {
            return;
        }
        if (event.type === "enter" || event.type === "over") {
            handlers.onDragState?.(true);
        } else if (event.type === "leave") {
            handlers.onDragState?.(false);
        } else if (event.type === "drop") {
            handlers.onDragState?.(false);
            if (event.paths.length > 0) {
                handlers.onPaths([...event.paths]);
            }
        }
    };
    let started: Promise<() => void>;
    try {
        started = native.onDragDrop(onEvent);
    } catch (failure) {
        started = Promise.reject(failure);
    }
    started.then(
        (stop) => {
            if (ended) {
                stop();
            } else {
                release = stop;
            }
        },
        (failure: unknown) => {
            log.log("warn", "file drop subscription failed", { error: errorText(failure) });
        },
    );
    return () => {
        ended = true;
        release?.();
        release = null;
    };
}
