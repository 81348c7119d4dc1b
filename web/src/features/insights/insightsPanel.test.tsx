// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createPageBridge } from "../../bridge/page";
import { installFakeNative, type FakeNative } from "../../bridge/testing";
import { item } from "../../ui/testing";
import { seedStore, settle } from "../workbench/testing";
import { Workbench } from "../workbench/Workbench";
import { preloadLazyPanels } from "../workbench/lazyPanels";

const NOW = Date.parse("2026-03-15T12:00:00Z");
const HOUR = 3_600_000;
const at = (hoursBefore: number) => new Date(NOW - hoursBefore * HOUR).toISOString().replace("Z", "+00:00");

describe("Insights panel", () => {
    // The panels load as chunks of their own in the page; here they are ready
    // before the first render, as they are once the first lists have arrived.
    beforeAll(() => preloadLazyPanels());
    let native: FakeNative;
    let uninstall: () => void;
    beforeEach(() => {
        vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
        vi.setSystemTime(NOW);
        ({ native, uninstall } = installFakeNative());
        localStorage.setItem("marlinde:update-check:stable", String(NOW));
    });
    afterEach(() => {
        cleanup();
        uninstall();
        vi.useRealTimers();
    });

    const region = (name: string) => within(screen.getByRole("region", { name }));
    const showInsights = async () => {
        render(<Workbench bridge={createPageBridge()} />);
        await settle();
        fireEvent.click(screen.getByRole("button", { name: /^Insights/ }));
        await settle();
    };

    it("shows an empty profile as zeros and empty lists", async () => {
        seedStore(native, []);
        await showInsights();
        const tiles = region("Capture totals")
            .getAllByText(/ (captured|active|questions|in trash)$/)
            .map((t) => t.textContent);
        expect(tiles).toEqual(["0 captured", "0 active", "0 questions", "0 in trash"]);
        expect(region("Capture rhythm").getByText("Daily \u00b7 0% questions")).toBeTruthy();
        expect(screen.getByRole("list", { name: "Captures by time bucket" }).children).toHaveLength(30);
        expect(region("Space progress").getByText("No captures in this range.")).toBeTruthy();
        expect(region("Capture health").getByText("No open captures")).toBeTruthy();
        fireEvent.click(screen.getByRole("button", { name: "Reveal local signals" }));
        await settle();
        expect(region("Revealed local signals").getByText("No repeated keywords yet.")).toBeTruthy();
        expect(region("Revealed local signals").getByText("No active captures in this range.")).toBeTruthy();
        expect(screen.getByRole("button", { name: "Hide local signals" }).getAttribute("aria-pressed")).toBe("true");
        expect(document.querySelector(".insights-scroll")?.className).toBe("insights-scroll local-signals-open");
    });

    it("loads the whole profile, switches the range at once and moves its clock every minute", async () => {
        const store = seedStore(native, [
            item("fresh", { createdAt: at(71), body: "Garden fence repair" }),
            item("q", {
                createdAt: at(200),
                kind: "question",
                queueId: "questions",
                spaceId: "space_work",
                spaceName: "Work",
                body: "Which fence paint?",
            }),
            item("gone", { createdAt: at(24 * 40), status: "deleted", body: "Old deleted note" }),
        ]);
        await showInsights();
        const loads = native.calls
            .filter((c) => c.name === "list_items")
            .slice(-3)
            .map((c) => c.args);
        expect(loads).toEqual(["inbox", "questions", "trash"].map((view) => ({ view, spaceId: null })));
        expect(screen.getByRole("button", { name: "Insights 3" })).toBeTruthy();
        expect(region("Capture totals").getByText("2 captured")).toBeTruthy();
        expect(region("Capture rhythm").getByText("Daily \u00b7 50% questions")).toBeTruthy();
        expect(screen.getByTitle("Mar 12, 2026: 1")).toBeTruthy();
        expect(region("Capture health").getByText("8d oldest")).toBeTruthy();
        expect(region("Capture health").getByText("1 fresh")).toBeTruthy();
        expect(screen.getByRole("meter", { name: "General share 50%" })).toBeTruthy();

        fireEvent.click(screen.getByRole("button", { name: "All time" }));
        await settle();
        expect(screen.getByRole("button", { name: "All time" }).getAttribute("aria-pressed")).toBe("true");
        expect(region("Capture totals").getByText("3 captured")).toBeTruthy();
        expect(region("Capture totals").getByText("1 in trash")).toBeTruthy();
        expect(region("Capture rhythm").getByText("Daily \u00b7 33% questions")).toBeTruthy();

        // An hour later the fresh capture is 72 hours old: aging.
        await act(async () => vi.advanceTimersByTime(60 * 60_000));
        expect(region("Capture health").getByText("0 fresh")).toBeTruthy();
        expect(region("Capture health").getByText("2 aging")).toBeTruthy();

        fireEvent.click(screen.getByRole("button", { name: "Reveal local signals" }));
        await settle();
        expect(
            within(screen.getByRole("list", { name: "Local keywords" }))
                .getAllByRole("listitem")
                .map((li) => li.textContent),
        ).toEqual(["fence"]);
        const samples = within(screen.getByRole("list", { name: "Sample captures" })).getAllByRole("listitem");
        expect(samples.map((li) => li.firstChild?.textContent)).toEqual(["Garden fence repair", "Which fence paint?"]);
        expect(samples[1]?.lastChild?.textContent).toMatch(/^Work \u00b7 Questions \u00b7 /);

        // A change event while shown reloads; another destination stops both.
        store.items.push(item("new", { createdAt: at(1), body: "Fresh one" }));
        await act(async () => native.emit("marlinde://items-changed", null));
        await settle();
        expect(region("Capture totals").getByText("4 captured")).toBeTruthy();
        fireEvent.click(screen.getByRole("button", { name: /^Inbox/ }));
        await settle();
        const before = native.calls.length;
        await act(async () => vi.advanceTimersByTime(5 * 60_000));
        await act(async () => native.emit("marlinde://sync-status-changed", { state: "synced", message: "done" }));
        await settle();
        expect(
            native.calls
                .slice(before)
                .filter((c) => c.name === "list_items" && c.args.view === "trash" && c.args.spaceId === null),
        ).toHaveLength(1);

        // Coming back keeps the range and the revealed signals.
        fireEvent.click(screen.getByRole("button", { name: /^Insights/ }));
        await settle();
        expect(screen.getByRole("button", { name: "All time" }).getAttribute("aria-pressed")).toBe("true");
        expect(screen.getByRole("list", { name: "Local keywords" })).toBeTruthy();
    });

    it("keeps the previous data when a load fails", async () => {
        seedStore(native, [item("a", { createdAt: at(1) })]);
        await showInsights();
        expect(region("Capture totals").getByText("1 captured")).toBeTruthy();
        fireEvent.click(screen.getByRole("button", { name: /^Inbox/ }));
        await settle();
        native.failures.set("list_spaces", "database is locked");
        fireEvent.click(screen.getByRole("button", { name: /^Insights/ }));
        await settle();
        expect(
            within(screen.getByRole("banner", { name: "Marlinde window chrome" })).getByText("Insights unavailable"),
        ).toBeTruthy();
        expect(region("Capture totals").getByText("1 captured")).toBeTruthy();
        expect(document.querySelector(".insights-loader")).toBeNull();
    });
});
