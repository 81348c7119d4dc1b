// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createPageBridge, withFirstDisplay } from "../../bridge/page";
import { installFakeNative, type FakeNative } from "../../bridge/testing";
import { item } from "../../ui/testing";
import { seedStore, settle } from "./testing";
import { Workbench } from "./Workbench";
import { preloadLazyPanels } from "./lazyPanels";

describe("Workbench", () => {
    // The panels load as chunks of their own in the page; here they are ready
    // before the first render, as they are once the first lists have arrived.
    beforeAll(() => preloadLazyPanels());
    let native: FakeNative;
    let uninstall: () => void;
    beforeEach(() => ({ native, uninstall } = installFakeNative()));
    afterEach(() => {
        cleanup();
        uninstall();
    });
    const names = () => native.calls.map((call) => call.name);
    const status = () =>
        within(screen.getByRole("banner", { name: "Marlinde window chrome" })).getAllByRole("paragraph")[0]
            ?.textContent;
    const show = async () => {
        render(<Workbench bridge={createPageBridge()} />);
        await settle();
    };

    it("issues its first requests in order and takes the application's name as title", async () => {
        seedStore(native, [item("a")]);
        await show();
        expect(names().slice(0, 11)).toEqual([
            "get_quick_capture_shortcut_status",
            "get_app_version",
            "list_items",
            "list_items",
            "list_items",
            "list_items",
            "list_items",
            "list_spaces",
            "list_space_types",
            "get_capture_preferences",
            "sync_status",
        ]);
        expect(native.calls.slice(2, 7).map((c) => c.args)).toEqual(
            ["inbox", "questions", "starred", "trash", "inbox"].map((view) => ({ view, spaceId: null })),
        );
        expect(native.calls[7]?.args).toEqual({ includeArchived: true });
        expect(document.title).toBe("Marlinde Test");
        expect(screen.getByRole("button", { name: "Inbox 1" })).toBeTruthy();
        expect(status()).toBe("Ready");
    });

    it("takes the answers of first requests sent before its first render, and asks again for nothing", async () => {
        seedStore(native, [item("a")]);
        const bridge = withFirstDisplay(createPageBridge());
        const sentBeforeRender = names();
        render(<Workbench bridge={bridge} />);
        await settle();
        expect(names().slice(0, 11)).toEqual(sentBeforeRender);
        expect(sentBeforeRender).toHaveLength(11);
        // Everything after the first display goes out as it comes.
        expect(names().slice(11)).not.toContain("list_items");
        expect(screen.getByRole("button", { name: "Inbox 1" })).toBeTruthy();
        expect(document.title).toBe("Marlinde Test");
        fireEvent.click(screen.getByRole("button", { name: "Delete and next" }));
        await settle();
        expect(names().filter((name) => name === "list_items").length).toBeGreaterThan(5);
        expect(screen.getByRole("button", { name: "Trash 1" })).toBeTruthy();
    });

    it("deletes and moves on, wrapping to the top after the last item", async () => {
        seedStore(native, [item("a"), item("b"), item("c", { body: "third" })]);
        await show();
        fireEvent.click(screen.getByText("third"));
        fireEvent.click(screen.getByRole("button", { name: "Delete and next" }));
        await settle();
        expect(native.calls.find((c) => c.name === "delete_item")?.args).toEqual({ itemId: "c" });
        expect(status()).toBe("Deleted and moved on");
        expect(within(screen.getByRole("article", { name: "Current item card" })).getByText("body of a")).toBeTruthy();
        expect(screen.getByRole("button", { name: "Trash 1" })).toBeTruthy();
    });

    it("shows a failed delete on the status line and clears the loading state", async () => {
        seedStore(native, [item("a")]);
        native.failures.set("delete_item", "item not found");
        await show();
        fireEvent.click(screen.getByRole("button", { name: "Delete and next" }));
        await settle();
        expect(status()).toBe("item not found");
        expect(document.querySelector(".list-loader")).toBeNull();
    });

    it("moves to the next item when unstarring in the starred view, or the previous after the last", async () => {
        const starred = "2026-01-31T09:00:00+00:00";
        seedStore(native, [
            item("a", { starredAt: starred }),
            item("b", { starredAt: starred }),
            item("c", { starredAt: starred }),
        ]);
        await show();
        fireEvent.click(screen.getByRole("button", { name: "Starred 3" }));
        await settle();
        fireEvent.click(screen.getByText("body of c"));
        fireEvent.click(screen.getByRole("button", { name: "Unstar" }));
        await settle();
        expect(status()).toBe("Unstarred capture");
        expect(within(screen.getByRole("article", { name: "Current item card" })).getByText("body of b")).toBeTruthy();
    });

    it("selects a pinned space with its slot key, except from a text field", async () => {
        seedStore(native, [item("a"), item("w", { spaceId: "space_work", spaceName: "Work" })]);
        await show();
        fireEvent.keyDown(screen.getByRole("searchbox", { name: "Search captures" }), { key: "2", ctrlKey: true });
        await settle();
        expect(status()).toBe("Ready");
        fireEvent.keyDown(window, { key: "2", ctrlKey: true });
        await settle();
        expect(status()).toBe("Space: Work");
        expect(native.calls.some((c) => c.name === "list_items" && c.args.spaceId === "space_work")).toBe(true);
        expect(screen.getByRole("button", { name: "Inbox 1" })).toBeTruthy();
        expect(screen.getByRole("button", { name: "Insights 2" })).toBeTruthy();
        fireEvent.keyDown(window, { key: "1", ctrlKey: true });
        await settle();
        expect(status()).toBe("Space: Work");
    });

    it("reloads on items-changed and shows the message of a sync status event", async () => {
        seedStore(native, [item("a")]);
        await show();
        const before = native.calls.length;
        await act(async () => native.emit("marlinde://items-changed", { id: "a" }));
        await settle();
        expect(names().slice(before)).toEqual(expect.arrayContaining(["list_spaces", "list_items", "sync_status"]));
        expect(names()[before]).toBe("list_spaces");
        await act(async () =>
            native.emit("marlinde://sync-status-changed", { state: "synced", message: "Cloud Sync is up to date" }),
        );
        await settle();
        expect(status()).toBe("Cloud Sync is up to date");
    });

    it("serves a burst of change events with at most one reload in flight and one more after it", async () => {
        const store = seedStore(native, [item("a")]);
        await show();
        // Each list answers only when the test lets it, so events keep coming while one reload runs.
        const waiting: (() => void)[] = [];
        const answer = native.answers.get("list_items") as (args: Record<string, unknown>) => unknown;
        native.answers.set("list_items", (args) => new Promise((resolve) => waiting.push(() => resolve(answer(args)))));
        const before = native.calls.length;
        for (let n = 0; n < 300; n += 1) {
            store.items.push(item(`burst-${n}`));
            await act(async () => native.emit("marlinde://items-changed", { id: `burst-${n}` }));
            if (n % 50 === 0) for (const release of waiting.splice(0)) release();
        }
        // The burst has ended: answer what is left, as often as new lists are asked for.
        for (let round = 0; round < 10 && waiting.length > 0; round += 1) {
            for (const release of waiting.splice(0)) release();
            await settle();
        }
        const lists = names()
            .slice(before)
            .filter((name) => name === "list_items").length;
        // One reload started by the first event, one at each of the 6 releases, one after the burst: 5 lists each.
        expect(lists).toBeLessThanOrEqual(5 * 8);
        expect(screen.getByRole("button", { name: "Inbox 301" })).toBeTruthy();
    });

    it("pins a space into a slot, emptying the slot that held it", async () => {
        const store = seedStore(native, [item("a")]);
        await show();
        fireEvent.click(screen.getByRole("button", { name: "Space filters" }));
        await settle();
        fireEvent.click(screen.getByRole("button", { name: "Manage Spaces" }));
        await settle();
        const dialog = screen.getByRole("dialog", { name: "Manage Spaces" });
        fireEvent.click(within(dialog).getByRole("button", { name: "Shortcuts" }));
        fireEvent.change(within(dialog).getByRole("combobox", { name: "Slot 5 Space" }), {
            target: { value: "space_work" },
        });
        await settle();
        expect(native.calls.find((c) => c.name === "set_capture_preferences")?.args).toEqual({
            preferences: {
                defaultMode: "area",
                lastSpaceId: "space_general",
                pinnedSpaceIds: [null, null, null, null, "space_work", null, null, null, null],
            },
        });
        expect(store.preferences.pinnedSpaceIds[4]).toBe("space_work");
        expect(status()).toBe("Space pinned to slot 5");
        fireEvent.keyDown(dialog, { key: "Escape" });
        await settle();
        expect(screen.queryByRole("dialog", { name: "Manage Spaces" })).toBeNull();
    });
});
