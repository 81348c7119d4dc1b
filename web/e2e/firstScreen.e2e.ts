// The first screen that the desktop program writes into the main window's
// first document (the UI test host's --first-screen does the same): the rows
// are there before the page's script runs, user text in them is text, they are
// the store as it is when the page is asked for, and the workbench takes them
// over without a frame that shows no rows or rows elsewhere, then behaves as
// it does without a first screen.
import type { Page, Route } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pressKeys, screenshot, statusLine, tabTo } from "./support/browser";
import { item, pngBytes, snapshot, space } from "./support/fixtures";
import { decodePng } from "./support/png";
import { useBrowserSuite } from "./support/suite";
import type { UiHost } from "./support/uiHost";

const suite = useBrowserSuite();
const at = (iso: string) => iso.replace("Z", "+00:00");

const MARKUP_BODY = `<img src="x" onerror="document.title='pwned'"> </button><b>bold</b> & "quotes" 'too'`;

const PROFILE = snapshot({
    spaces: [space("space_trip", "Lisbon <trip>", "space_type_travel")],
    items: [
        item({ id: "item_f1", body: MARKUP_BODY, createdAt: at("2026-03-15T08:05:00Z"), starred: true }),
        item({
            id: "item_f2",
            body: "Book the hotel\n\n\tnear   Alfama",
            createdAt: at("2026-03-15T08:40:00Z"),
            spaceId: "space_trip",
            spaceName: "Lisbon <trip>",
        }),
        item({ id: "item_f3", body: "Photos of the flat", createdAt: at("2026-03-15T09:10:00Z") }),
        item({
            id: "item_f4",
            body: "Outline for the methods chapter: data, sampling, limits, and a short note on ethics approval that runs long enough to be cut after two lines of the row",
            createdAt: at("2026-03-15T10:02:00Z"),
        }),
        item({
            id: "item_f5",
            body: "? Which sampling method",
            createdAt: at("2026-03-15T10:30:00Z"),
            queueId: "questions",
        }),
        item({ id: "item_f6", body: "Old flyer", createdAt: at("2026-03-14T16:00:00Z"), deleted: true }),
    ],
});

/** Holds the page's own script on its way, so the first screen stays until `release`. */
async function holdPageScript(page: Page) {
    const held: Route[] = [];
    let holding = true;
    await page.route(/\/assets\/index-[\w-]+\.js$/, async (route) => {
        if (holding) held.push(route);
        else await route.continue();
    });
    return {
        release: async () => {
            holding = false;
            for (const route of held.splice(0)) await route.continue();
        },
    };
}

// Records, each frame from the first one with a row, where the first visible
// queue row is drawn: a frame without one, or with it elsewhere, is a flash or
// a jump.
function recordFirstRow() {
    const frames: string[] = [];
    (globalThis as unknown as { __firstRowFrames: string[] }).__firstRowFrames = frames;
    const look = () => {
        const rows = [...document.querySelectorAll<HTMLElement>(".item-row:not(.search-result-row)")];
        const shown = rows.find((row) => row.getClientRects().length > 0);
        const box = shown?.getBoundingClientRect();
        const seen = box === undefined ? "none" : `${box.x},${box.y},${box.width},${box.height} ${shown?.innerText}`;
        if (seen !== "none" || frames.length > 0) frames.push(seen);
        requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
}

async function framesOf(page: Page): Promise<string[]> {
    return page.evaluate(() => (globalThis as unknown as { __firstRowFrames: string[] }).__firstRowFrames);
}

async function openWithFirstScreen(host: UiHost) {
    let script!: Awaited<ReturnType<typeof holdPageScript>>;
    const ui = await suite.open(host, {
        beforeLoad: async (page) => {
            script = await holdPageScript(page);
            await page.addInitScript(recordFirstRow);
        },
    });
    await ui.page.locator("#first-screen .item-row").first().waitFor();
    return { ...ui, script };
}

/** The rail and the item list as drawn: what the first screen and the workbench share. */
async function sharedRegion(page: Page): Promise<Buffer> {
    const list = (await page.locator(".item-list-panel").last().boundingBox())!;
    return page.screenshot({ clip: { x: 0, y: 0, width: list.x + list.width, height: list.y + list.height } });
}

async function seededHost(): Promise<UiHost> {
    const host = await suite.startHost({ args: ["--first-screen"] });
    await host.seed(PROFILE);
    const drafts = [];
    for (const size of [32, 40]) {
        drafts.push(
            await host.invoke("prepare_capture_asset_from_paste", {
                bytesBase64: pngBytes(size, size).toString("base64"),
                mimeType: "image/png",
                width: size,
                height: size,
            }),
        );
    }
    await host.invoke("attach_assets_to_item", { itemId: "item_f3", assets: drafts });
    return host;
}

describe("first screen", () => {
    it("shows the rows before the page's script, as text, and the workbench takes them over unchanged", async () => {
        const host = await seededHost();
        const { page, script } = await openWithFirstScreen(host);

        // Before the page's script: the store's rows and counts, bodies and Space names as text.
        const firstRows = page.locator("#first-screen .item-row");
        expect(await firstRows.count()).toBe(4);
        expect(await firstRows.first().getAttribute("class")).toBe("item-row selected");
        expect(await page.locator("#first-screen .item-row-body").allInnerTexts()).toEqual([
            MARKUP_BODY,
            "Book the hotel near Alfama",
            "Photos of the flat",
            expect.stringMatching(/^Outline for the methods chapter/),
        ]);
        expect(await page.locator("#first-screen .item-row-space").nth(1).innerText()).toBe("Lisbon <trip>");
        expect(await page.locator("#first-screen img, #first-screen b").count()).toBe(0);
        expect(await page.locator("#first-screen .item-asset-count").getAttribute("aria-label")).toBe("2 images");
        expect(await page.locator("#first-screen .queue-count").allInnerTexts()).toEqual(["4", "1", "1", "1", "6"]);
        expect(await page.evaluate(() => document.title)).toBe("Marlinde");
        const before = await sharedRegion(page);
        await screenshot(page, "first-screen-1120x720", { shows: [firstRows.first()] });

        await script.release();
        await page.locator("#first-screen").waitFor({ state: "detached" });
        await page.getByRole("article", { name: "Current item card" }).waitFor();
        // The same pixels where both draw, and no frame without the first row or with it elsewhere.
        expect(decodePng(await sharedRegion(page)).data.equals(decodePng(before).data)).toBe(true);
        const frames = await framesOf(page);
        expect(frames.length).toBeGreaterThan(1);
        expect(new Set(frames)).toEqual(new Set([frames[0]]));
        expect(frames[0]).toMatch(/pwned|<img/);
        expect(await page.evaluate(() => document.title)).toBe("Marlinde");

        // Taken over, the page behaves as it does without a first screen: selection, keyboard, search, drag.
        await page.locator(".item-list .item-row", { hasText: "Book the hotel" }).click();
        await expect
            .poll(() => page.getByRole("article", { name: "Current item card" }).innerText())
            .toContain("Alfama");
        await tabTo(page, "Search captures");
        await page.keyboard.type("flat");
        await page.locator(".search-result-row", { hasText: "Photos of the flat" }).waitFor();
        await page.getByRole("button", { name: "Clear search" }).click();
        const rows = page.locator(".item-list .item-row");
        await rows.nth(3).waitFor();
        await rows.nth(3).focus();
        await pressKeys(page, ["Space", "ArrowUp", "Space"]);
        await expect.poll(() => statusLine(page).innerText()).toBe("Capture order saved");
    });

    it("shows the store as it is when the page is asked for, never an answer from before", async () => {
        const host = await seededHost();
        const first = await openWithFirstScreen(host);
        await first.script.release();
        await first.page.locator("#first-screen").waitFor({ state: "detached" });
        await first.page.close();

        // Another program's capture and deletion after the lists were read and kept.
        await host.invoke("capture_item", { body: "Captured elsewhere", queueId: null, spaceId: null, source: "cli" });
        await host.invoke("delete_item", { itemId: "item_f2" });
        const { page } = await openWithFirstScreen(host);
        const bodies = await page.locator("#first-screen .item-row-body").allInnerTexts();
        expect(bodies.map((body) => body.slice(0, 20)).sort()).toEqual(
            [MARKUP_BODY, "Photos of the flat", "Outline for the methods", "Captured elsewhere"]
                .map((body) => body.slice(0, 20))
                .sort(),
        );
        expect(await page.locator("#first-screen .queue-count").allInnerTexts()).toEqual(["4", "1", "1", "2", "7"]);
    });

    it("gives way to the failure state when the page's own lists fail", async () => {
        const host = await seededHost();
        const { page, script } = await openWithFirstScreen(host);
        await page.route(`${host.base}/invoke`, async (route) => {
            const name = (route.request().postDataJSON() as { name?: string }).name;
            if (name !== "list_items") return route.continue();
            return route.fulfill({
                contentType: "application/json",
                body: JSON.stringify({ ok: false, error: "database is locked" }),
            });
        });
        await script.release();
        await page.getByText("Captures could not be loaded.").waitFor();
        expect(await page.locator("#first-screen").count()).toBe(0);
        await expect.poll(() => statusLine(page).innerText()).toBe("database is locked");
        expect(await page.getByText("This queue is clear.").count()).toBe(0);
    });
});
