// The two change events of the native side, and the workbench's subscription.

import type { MarlindeNative, NativeEvent } from "./native";

export const ITEMS_CHANGED = "marlinde://items-changed";
export const SYNC_STATUS_CHANGED = "marlinde://sync-status-changed";

export interface DesktopEventSource {
    listen(name: string, handler: (event: NativeEvent) => void): Promise<() => void>;
}

export function createDesktopEventSource(native: () => MarlindeNative | null): DesktopEventSource {
    return {
        listen: (name, handler) => {
            const host = native();
            if (host === null) {
                return Promise.reject(new Error("Desktop events are unavailable"));
            }
            return host.listen(name, handler);
        },
    };
}

export interface ChangeEventHandlers {
    onSyncStatusChanged: (event: NativeEvent) => void;
    onItemsChanged: () => void;
    onSubscribeFailed: (failure: unknown) => void;
}

/**
 * Subscribes to both change events (sync status first) and answers the function
 * that ends them. A subscription that completes after the end is released at once.
 */
export function subscribeToChangeEvents(source: DesktopEventSource, handlers: ChangeEventHandlers): () => void {
    let ended = false;
    const releases: (() => void)[] = [];
    const subscribe = (name: string, handler: (event: NativeEvent) => void) => {
        source.listen(name, handler).then(
            (release) => {
                if (ended) {
                    release();
                } else {
                    releases.push(release);
                }
            },
            (failure: unknown) => {
                if (!ended) {
                    handlers.onSubscribeFailed(failure);
                }
            },
        );
    };
    subscribe(SYNC_STATUS_CHANGED, handlers.onSyncStatusChanged);
    subscribe(ITEMS_CHANGED, () => handlers.onItemsChanged());
    return () => {
        ended = true;
        for (const release of releases.splice(0)) {
            release();
        }
    };
}
