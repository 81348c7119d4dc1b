import { describe, expect, it, vi } from "vitest";
import { ITEMS_CHANGED, SYNC_STATUS_CHANGED, subscribeToChangeEvents, type DesktopEventSource } from "./desktopEvents";
import { subscribeToFileDrops } from "./fileDrop";
import type { DragDropEvent, MarlindeNative, NativeEvent } from "./native";
import { RendererLog } from "./rendererLog";
import { fakeNative } from "./testing";

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function deferred<T>() {
    let resolve: (value: T) => void = () => {};
    let reject: (failure: unknown) => void = () => {};
    const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
    return { promise, resolve, reject };
}

describe("change event subscription", () => {
    it("subscribes to the sync status first and hands the items event no payload", async () => {
        const native = fakeNative();
        const order: string[] = [];
        const source: DesktopEventSource = {
            listen: (name, handler) => {
                order.push(name);
                return native.listen(name, handler);
            },
        };
        const onSync = vi.fn<(event: NativeEvent) => void>();
        const onItems = vi.fn();
        subscribeToChangeEvents(source, {
            onSyncStatusChanged: onSync,
            onItemsChanged: onItems,
            onSubscribeFailed: vi.fn(),
        });
        await tick();
        native.emit(ITEMS_CHANGED, [{ id: "a" }]);
        native.emit(SYNC_STATUS_CHANGED, { state: "synced" });
        expect(order).toEqual([SYNC_STATUS_CHANGED, ITEMS_CHANGED]);
        expect(onItems).toHaveBeenCalledWith();
        expect(onSync.mock.calls[0]?.[0]).toEqual({ event: SYNC_STATUS_CHANGED, payload: { state: "synced" } });
    });

    it("releases a subscription that completes after the end, and reports one that fails", async () => {
        const pending = deferred<() => void>();
        const release = vi.fn();
        const onSubscribeFailed = vi.fn();
        const source: DesktopEventSource = {
            listen: (name) => (name === SYNC_STATUS_CHANGED ? pending.promise : Promise.reject(new Error("no events"))),
        };
        const end = subscribeToChangeEvents(source, {
            onSyncStatusChanged: vi.fn(),
            onItemsChanged: vi.fn(),
            onSubscribeFailed,
        });
        await tick();
        expect(onSubscribeFailed).toHaveBeenCalledTimes(1);
        end();
        pending.resolve(release);
        await tick();
        expect(release).toHaveBeenCalledTimes(1);
    });
});

describe("file drop subscription", () => {
    function host(start: (handler: (event: DragDropEvent) => void) => Promise<() => void>): MarlindeNative {
        return { ...fakeNative(), onDragDrop: start };
    }

    it("reports drag state and hands on the dropped paths when there are any", async () => {
        let send: (event: DragDropEvent) => void = () => {};
        const states: boolean[] = [];
        const onPaths = vi.fn();
        subscribeToFileDrops(
            host(async (handler) => ((send = handler), () => {})),
            new RendererLog(null),
            {
                onPaths,
                onDragState: (dragging) => states.push(dragging),
            },
        );
        await tick();
        send({ type: "enter", paths: ["/a"] });
        send({ type: "over", paths: [] });
        send({ type: "leave", paths: [] });
        send({ type: "drop", paths: [] });
        send({ type: "drop", paths: ["/home/ann/a b.txt", "/tmp/c"] });
        expect(states).toEqual([true, true, false, false, false]);
        expect(onPaths.mock.calls).toEqual([[["/home/ann/a b.txt", "/tmp/c"]]]);
    });

    it("ends a late start at once and logs a start that fails", async () => {
        const pending = deferred<() => void>();
        const stop = vi.fn();
        const end = subscribeToFileDrops(
            host(() => pending.promise),
            new RendererLog(null),
            { onPaths: vi.fn() },
        );
        end();
        pending.resolve(stop);
        await tick();
        expect(stop).toHaveBeenCalledTimes(1);

        const log = new RendererLog(null);
        subscribeToFileDrops(
            host(() => Promise.reject("drops unsupported")),
            log,
            { onPaths: vi.fn() },
        );
        await tick();
        expect(log.allEntries().map((entry) => [entry.level, entry.message, entry.context])).toEqual([
            ["warn", "file drop subscription failed", "error=drops unsupported"],
        ]);
        expect(subscribeToFileDrops(null, log, { onPaths: vi.fn() })).toBeTypeOf("function");
    });
});
