// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commands } from "../../bridge/commands";
import { createDesktopApi } from "../../bridge/desktopApi";
import { RendererLog } from "../../bridge/rendererLog";
import { installFakeNative, type FakeNative } from "../../bridge/testing";
import { item } from "../../ui/testing";
import { useSearch } from "./useSearch";

describe("useSearch", () => {
    let native: FakeNative;
    let uninstall: () => void;
    const api = () =>
        createDesktopApi({
            commands,
            log: new RendererLog(null),
            readClipboardImage: vi.fn(),
            assetUrlPrefix: () => "",
        });
    beforeEach(() => {
        vi.useFakeTimers();
        ({ native, uninstall } = installFakeNative());
        native.answers.set("search_items", (args: Record<string, unknown>) => [item(`hit-${String(args.query)}`)]);
    });
    afterEach(() => {
        uninstall();
        vi.useRealTimers();
    });
    const searches = () => native.calls.filter((call) => call.name === "search_items").map((call) => call.args);

    function setup(spaceId: string | null = null, spaceTypeId: string | null = null) {
        const setStatus = vi.fn();
        const hook = renderHook(({ s, t }) => useSearch(api(), s, t, setStatus), {
            initialProps: { s: spaceId, t: spaceTypeId },
        });
        return { hook, setStatus };
    }
    const type = async (hook: ReturnType<typeof setup>["hook"], text: string, ms = 0) => {
        act(() => hook.result.current.setSearchInput(text));
        await act(async () => vi.advanceTimersByTime(ms));
    };

    it("sends one search 200 ms after the last of quick keystrokes, with limit 50", async () => {
        const { hook } = setup();
        await type(hook, "m", 50);
        await type(hook, "mi", 50);
        await type(hook, "mil", 199);
        expect(searches()).toEqual([]);
        expect(hook.result.current.searchPending).toBe(true);
        await act(async () => vi.advanceTimersByTime(1));
        expect(searches()).toEqual([{ query: "mil", spaceId: null, spaceTypeId: null, limit: 50 }]);
        expect(hook.result.current.searchResults.map((i) => i.id)).toEqual(["hit-mil"]);
        expect(hook.result.current.searchPending).toBe(false);
    });

    it("searches nothing again when the text returns to the searched one, and nothing for blanks", async () => {
        const { hook } = setup();
        await type(hook, "milk", 200);
        await type(hook, "milky", 100);
        await type(hook, "milk ", 100);
        expect(hook.result.current.searchPending).toBe(true);
        await act(async () => vi.advanceTimersByTime(100));
        expect(searches()).toHaveLength(1);
        expect(hook.result.current.searchLoading).toBe(false);
        expect(hook.result.current.searchResults).toHaveLength(1);
        await type(hook, "   ", 500);
        expect(hook.result.current.searchActive).toBe(false);
        expect(hook.result.current.searchResults).toEqual([]);
        expect(searches()).toHaveLength(1);
    });

    it("hands the space filter over the type filter, and searches again when a filter changes", async () => {
        const { hook } = setup("space_a", "type_a");
        await type(hook, "x", 200);
        hook.rerender({ s: null, t: "type_a" });
        await act(async () => {});
        expect(searches()).toEqual([
            { query: "x", spaceId: "space_a", spaceTypeId: null, limit: 50 },
            { query: "x", spaceId: null, spaceTypeId: "type_a", limit: 50 },
        ]);
    });

    it("drops the answer of a superseded search and shows a failure as Search unavailable", async () => {
        let release: (value: ConsumableItem[]) => void = () => {};
        native.answers.set("search_items", (args: Record<string, unknown>) =>
            args.query === "slow" ? new Promise((resolve) => (release = resolve)) : [item("fresh")],
        );
        const { hook, setStatus } = setup();
        await type(hook, "slow", 200);
        await type(hook, "fast", 200);
        await act(async () => release([item("stale")]));
        expect(hook.result.current.searchResults.map((i) => i.id)).toEqual(["fresh"]);

        native.failures.set("search_items", "fts index busy");
        await type(hook, "broken", 200);
        expect(hook.result.current.searchResults).toEqual([]);
        expect(setStatus).toHaveBeenCalledWith("Search unavailable", "failure");
        expect(hook.result.current.searchInput).toBe("broken");
    });
});
