// The main flows with the keyboard alone: Tab moves, Enter and Space act, the
// pointer is never used; and what a keyboard user meets on the way: the focus
// ring of the search field, every Tab stop a control, no tooltip over a picker.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { screenshot, statusLine, tabTo } from "./support/browser";
import { paths } from "./support/env";
import { decodePng } from "./support/png";
import { useBrowserSuite } from "./support/suite";
import { reloadsAsked } from "./support/uiHost";

const suite = useBrowserSuite();

describe("keyboard only", () => {
    it("searches, opens, stars, edits, moves, deletes, restores, filters and opens Quick Capture", async () => {
        const host = await suite.startHost();
        const errands = await host.invoke<{ id: string }>("create_space", {
            name: "Errands",
            spaceTypeId: "space_type_personal",
        });
        const milk = await host.invoke<{ id: string }>("capture_item", {
            body: "Buy oat milk",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        await host.invoke("capture_item", { body: "Call the plumber", queueId: null, spaceId: null, source: "cli" });
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 2" }).waitFor();
        const status = () => statusLine(page).innerText();
        const card = () => page.getByRole("article", { name: "Current item card" }).innerText();

        await tabTo(page, "Search captures");
        await page.keyboard.type("oat");
        await page.locator(".search-result-row").waitFor();
        await tabTo(page, /Buy oat milk/);
        await page.keyboard.press("Enter");
        await expect.poll(card).toContain("Buy oat milk");

        await tabTo(page, "Star");
        await page.keyboard.press("Enter");
        await expect.poll(status).toBe("Starred capture");

        await tabTo(page, "Edit");
        await page.keyboard.press("Enter");
        const editor = page.getByRole("textbox", { name: "Current item body" });
        await expect.poll(() => editor.evaluate((el) => el === document.activeElement)).toBe(true);
        await page.keyboard.press("End");
        await page.keyboard.type(" and bread");
        await page.keyboard.press("Control+Enter");
        await expect.poll(status).toBe("Updated capture");
        expect(await host.argsOf("update_item_body")).toEqual([{ itemId: milk.id, body: "Buy oat milk and bread" }]);

        // Escape in the editor cancels without saving.
        await tabTo(page, "Edit");
        await page.keyboard.press("Enter");
        await page.keyboard.type(" never saved");
        await page.keyboard.press("Escape");
        await editor.waitFor({ state: "hidden" });
        expect(await host.argsOf("update_item_body")).toHaveLength(1);

        // The card's Space button shows once focus is inside the card; the picker searches and Enter picks.
        await tabTo(page, "Current item Space: General");
        await page.keyboard.press("Enter");
        await expect
            .poll(() =>
                page.getByRole("searchbox", { name: "Search Spaces" }).evaluate((el) => el === document.activeElement),
            )
            .toBe(true);
        await page.keyboard.type("err");
        await page.keyboard.press("Enter");
        await expect.poll(status).toBe("Moved to Errands");
        expect(await host.argsOf("update_item_space")).toEqual([{ itemId: milk.id, spaceId: errands.id }]);

        // Each view change below first waits for both reloads of the change before it.
        await tabTo(page, "Delete and next");
        await page.keyboard.press("Enter");
        await expect.poll(status).toBe("Deleted and moved on");
        await reloadsAsked(host, "delete_item");
        await page.getByRole("button", { name: "Trash 1" }).waitFor();
        await tabTo(page, "Trash 1");
        await page.keyboard.press("Enter");
        // Until the trash has loaded the card still holds the inbox's item.
        await expect.poll(card).toContain("Buy oat milk and bread");
        await tabTo(page, "Restore");
        await page.keyboard.press("Enter");
        await expect.poll(status).toBe("Restored to Inbox");
        expect(await host.argsOf("restore_item")).toEqual([{ itemId: milk.id }]);
        await reloadsAsked(host, "restore_item");
        await page.getByRole("button", { name: "Trash 0" }).waitFor();

        // The Space filter picker: Enter in its search picks the first match and closes it.
        await tabTo(page, "Space filters");
        await page.keyboard.press("Enter");
        await page.keyboard.type("errands");
        await page.keyboard.press("Enter");
        await page.getByRole("button", { name: "Space filters: Errands" }).waitFor();
        await page.getByRole("button", { name: "Inbox 1" }).waitFor();
        await tabTo(page, "Space filters: Errands");
        await page.keyboard.press("Enter");
        await tabTo(page, "Clear filters");
        await page.keyboard.press("Enter");
        // The button goes with the filters; the focus stays in the picker, so Escape still closes it.
        await page.getByRole("button", { name: "Clear filters" }).waitFor({ state: "detached" });
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "Inbox 2" }).waitFor();

        // The System menu opens and Escape closes it.
        await tabTo(page, "System menu, no alerts");
        await page.keyboard.press("Enter");
        const menu = page.getByRole("region", { name: "System summary" });
        await menu.waitFor();
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "hidden" });

        await tabTo(page, "Quick capture");
        await page.keyboard.press("Enter");
        await expect.poll(status).toBe("Quick Capture ready");
        expect(await host.windows()).toContainEqual({ operation: "show_quick_capture", window: "quick-capture" });
    });
});

/** The focused element, unless focus rests on nothing: the document's body, or a node not drawn. */
const focusedControl = (page: Page) =>
    page.evaluate(() => {
        const element = document.activeElement as HTMLElement | null;
        if (element === null || element === document.body || element.getClientRects().length === 0) return null;
        return element.getAttribute("aria-label") ?? element.innerText.trim();
    });

/** Pixels of the page's focus colour (--focus, #2b7bd6) in a picture. */
function focusPixels(png: Buffer): number {
    const pixels = decodePng(png);
    let found = 0;
    for (let at = 0; at < pixels.data.length; at += pixels.channels) {
        const [r, g, b] = [pixels.data[at]!, pixels.data[at + 1]!, pixels.data[at + 2]!];
        if (Math.abs(r - 0x2b) <= 12 && Math.abs(g - 0x7b) <= 12 && Math.abs(b - 0xd6) <= 12) found += 1;
    }
    return found;
}

describe("keyboard gaps", () => {
    it("rings the search field's shell while Tab has put the focus in it", async () => {
        const host = await suite.startHost();
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 0" }).waitFor();
        const shell = page.locator(".capture-search");
        const box = (await shell.boundingBox())!;
        const around = { x: box.x - 6, y: box.y - 6, width: box.width + 12, height: box.height + 12 };
        const unfocused = focusPixels(await page.screenshot({ clip: around }));

        await tabTo(page, "Search captures");
        const ring = await page.screenshot({ clip: around, path: join(paths.screenshots, "search-focus-ring.png") });
        // A 2 px ring round a 36 px high field: a few hundred pixels, none before.
        expect(unfocused).toBe(0);
        expect(focusPixels(ring)).toBeGreaterThan(2 * (box.width + box.height));
        await screenshot(page, "search-focused-1120x720", { shows: [shell] });

        // Back to the rail, away from the field and its neighbours' rings.
        await page.keyboard.press("Shift+Tab");
        await expect.poll(async () => focusPixels(await page.screenshot({ clip: around }))).toBe(0);
    });

    it("goes on from Delete and next to a control at every Tab, round to the window chrome", async () => {
        const host = await suite.startHost();
        for (const body of ["First to delete", "Second", "Third"]) {
            await host.invoke("capture_item", { body, queueId: null, spaceId: null, source: "cli" });
        }
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 3" }).waitFor();
        await tabTo(page, "Delete and next");
        await page.keyboard.press("Enter");
        await expect.poll(() => statusLine(page).innerText()).toBe("Deleted and moved on");
        await reloadsAsked(host, "delete_item");
        await page.getByRole("button", { name: "Inbox 2" }).waitFor();

        const stops: (string | null)[] = [];
        for (let press = 0; press < 40 && !stops.includes("Minimize Marlinde"); press += 1) {
            await page.keyboard.press("Tab");
            stops.push(await focusedControl(page));
        }
        expect(stops).toContain("Minimize Marlinde");
        expect(stops.filter((stop) => stop === null)).toEqual([]);
    });

    it("shows no tooltip of the Space buttons while their pickers are open", async () => {
        const host = await suite.startHost();
        await host.invoke("capture_item", { body: "One capture", queueId: null, spaceId: null, source: "cli" });
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 1" }).waitFor();
        const card = page.getByRole("article", { name: "Current item card" });
        const cases = [
            {
                opener: page.getByRole("button", { name: "Space filters" }),
                picker: page.getByRole("dialog", { name: "Space filters picker" }),
                title: "Filter by Space Type or Space",
                reveal: async () => {},
            },
            {
                opener: page.getByRole("button", { name: "Current item Space: General" }),
                picker: page.getByRole("dialog", { name: "Current item Space picker" }),
                title: "Change item Space",
                // The card shows its Space button while the pointer is over it.
                reveal: () => card.hover(),
            },
        ];
        for (const { opener, picker, title, reveal } of cases) {
            expect(await opener.getAttribute("title")).toBe(title);
            await reveal();
            await opener.hover();
            await opener.click();
            await picker.waitFor();
            expect(await opener.getAttribute("title"), title).toBeNull();
            await page.keyboard.press("Escape");
            await picker.waitFor({ state: "hidden" });
            expect(await opener.getAttribute("title")).toBe(title);
        }
    });
});
