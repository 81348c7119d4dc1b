// A queue of 10,000 items: the list draws only what is in view, scrolls to
// the end, selects, searches and reorders without the page stalling.
import { describe, expect, it } from "vitest";
import { pressKeys, statusLine } from "./support/browser";
import { manyItems, snapshot } from "./support/fixtures";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();
const COUNT = 10_000;
// The test host is a sanitizer build, where listing 10,000 items takes
// seconds (many times that on a loaded machine) and the page lists each queue
// at start: waits on the native side get this long; what the page does by
// itself keeps the usual limits.
const NATIVE_MS = 300_000;

describe("a queue of 10,000 items", () => {
    it("stays responsive: few rows in the page, scrolling, selecting, searching and reordering work", async () => {
        const host = await suite.startHost();
        await host.seed(
            snapshot({
                items: manyItems(COUNT, Date.parse("2026-03-15T12:00:00Z"), {
                    word: "zephyrine",
                    at: [17, 4321, 9998],
                }),
            }),
        );
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: `Inbox ${COUNT}` }).waitFor({ timeout: NATIVE_MS });
        const rows = page.locator(".item-list .item-row");
        await rows.first().waitFor();
        expect(await rows.count()).toBeLessThan(80);

        // A keystroke in search switches the list over at once, long list or not: within the
        // keystroke's own work, before the debounced search is even asked for. Seen from inside the
        // page by a task queued as the keystroke arrives, however slow the machine.
        const search = page.getByRole("searchbox", { name: "Search captures" });
        await search.focus();
        await page.evaluate(() => {
            const list = document.querySelector(".item-list")!;
            const switched = new Promise<boolean>((resolve) => {
                const next = () => setTimeout(() => resolve(list.textContent!.includes("Searching...")), 0);
                document.addEventListener("input", next, { capture: true, once: true });
            });
            Object.assign(window, { switchedAtOnce: switched });
        });
        await page.keyboard.press("z");
        expect(
            await page.evaluate(() => (window as unknown as { switchedAtOnce: Promise<boolean> }).switchedAtOnce),
        ).toBe(true);
        await page.getByText("Searching...").waitFor();
        await page.keyboard.press("Backspace");
        await rows.first().waitFor({ timeout: NATIVE_MS });

        // Scrolled to the end: the last rows are drawn, still only a window of them.
        await page.locator(".item-list").evaluate((list) => list.scrollTo({ top: list.scrollHeight }));
        const lastBody = await host
            .invoke<{ body: string }[]>("list_items", { view: "inbox" })
            .then((list) => list.at(-1)!.body);
        const last = page.locator(".item-row", { hasText: lastBody });
        await last.waitFor();
        expect(await rows.count()).toBeLessThan(80);
        await last.click();
        await expect
            .poll(() => page.getByRole("article", { name: "Current item card" }).innerText())
            .toContain(lastBody);

        await search.fill("zephyrine");
        await expect.poll(() => page.locator(".search-result-row").count(), { timeout: NATIVE_MS }).toBe(3);
        await page.getByRole("button", { name: "Clear search" }).click();

        // A keyboard move sends the whole new order of all 10,000 items.
        await page.locator(".item-list").evaluate((list) => list.scrollTo({ top: 0 }));
        await rows.first().waitFor();
        const firstBody = await rows.first().locator(".item-row-body").innerText();
        await rows.first().focus();
        await pressKeys(page, ["Space", "ArrowDown", "Space"]);
        await expect.poll(() => statusLine(page).innerText(), { timeout: NATIVE_MS }).toBe("Capture order saved");
        const [reorder] = await host.argsOf("reorder_items");
        const ids = reorder?.itemIds as string[];
        expect(ids).toHaveLength(COUNT);
        expect(new Set(ids).size).toBe(COUNT);
        await expect
            .poll(() => rows.nth(1).locator(".item-row-body").innerText(), { timeout: NATIVE_MS })
            .toBe(firstBody);
    }, 900_000);
});
