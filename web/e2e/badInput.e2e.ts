// Hostile and unusual text through the real store and back: markup stays
// text, long words break inside their boxes, right-to-left, zero-width and
// emoji text survive the round trip unchanged.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { screenshot, statusLine } from "./support/browser";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();

const MARKUP = `<img src=x onerror="window.__pwned=1"><b>bold</b> & <script>window.__pwned=2</script>`;
const LONG_WORD = `Pneumono${"ultramicroscopicsilico".repeat(30)}volcanoconiosis`;
const RTL = "שלום עולם مرحبا بالعالم \u202Eevil\u202C";
const ZERO_WIDTH = "zero\u200Bwidth\u200Djoiner\u200Cnon-joiner";
const EMOJI = "👩‍💻 ship it 🇩🇪 🧪";

async function noOverflow(page: Page, selector: string): Promise<void> {
    const boxes = await page
        .locator(selector)
        .evaluateAll((nodes) => nodes.map((node) => ({ scroll: node.scrollWidth, client: node.clientWidth })));
    expect(boxes.length).toBeGreaterThan(0);
    for (const box of boxes) expect(box.scroll).toBeLessThanOrEqual(box.client + 1);
}

describe("unusual text", () => {
    it("shows markup as text, breaks long words inside their boxes and keeps RTL, zero-width and emoji text whole", async () => {
        const host = await suite.startHost();
        const markupSpace = await host.invoke<{ id: string }>("create_space", {
            name: `<i>Project</i> "X"`,
            spaceTypeId: "space_type_client",
        });
        await host.invoke("create_space", { name: "مساحة العمل", spaceTypeId: "space_type_personal" });
        const ids: Record<string, string> = {};
        for (const [key, body] of Object.entries({ MARKUP, LONG_WORD, RTL, ZERO_WIDTH, EMOJI })) {
            const item = await host.invoke<{ id: string }>("capture_item", {
                body,
                queueId: null,
                spaceId: key === "MARKUP" ? markupSpace.id : null,
                source: "cli",
            });
            ids[key] = item.id;
        }
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 5" }).waitFor();

        // Every body is shown as its own text, in the rows and in the card.
        const rowBodies = await page.locator(".item-row .item-row-body").allTextContents();
        expect([...rowBodies].sort()).toEqual([MARKUP, LONG_WORD, RTL, ZERO_WIDTH, EMOJI].sort());
        expect(await page.locator(".item-list img, .item-list b, .item-list script, .item-list i").count()).toBe(0);
        expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
        expect(await page.getByText(`<i>Project</i> "X"`).first().isVisible()).toBe(true);

        // Long words break anywhere: nothing sticks out of a row, the card or the page.
        await noOverflow(page, ".item-list .item-row");
        await page.locator(".item-row", { hasText: "Pneumono" }).click();
        await noOverflow(page, ".current-item");
        expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(1120);

        // The editor gets the exact stored text, and saving it back unchanged is not offered.
        for (const [key, body] of [
            ["RTL", RTL],
            ["ZERO_WIDTH", ZERO_WIDTH],
            ["EMOJI", EMOJI],
            ["MARKUP", MARKUP],
        ] as const) {
            await page
                .locator(".item-row", { hasText: body.slice(0, 4) })
                .first()
                .click();
            await page.getByRole("button", { name: "Edit" }).click();
            const editor = page.getByRole("textbox", { name: "Current item body" });
            expect(await editor.inputValue(), key).toBe(body);
            expect(await page.getByRole("button", { name: "Save", exact: true }).isDisabled()).toBe(true);
            await editor.press("Escape");
        }
        expect(await page.locator(".item-row", { hasText: "ship it" }).locator(".item-row-body").textContent()).toBe(
            EMOJI,
        );

        // The native search finds a word of right-to-left text.
        await page.getByRole("searchbox", { name: "Search captures" }).fill("שלום");
        await expect.poll(() => page.locator(".search-result-row").count()).toBe(1);
        expect(await page.locator(".search-result-row .item-row-body").textContent()).toBe(RTL);
        await page.getByRole("button", { name: "Clear search" }).click();

        // Space names with markup and RTL text in the picker.
        await page.getByRole("button", { name: "Space filters" }).click();
        const picker = page.getByRole("dialog", { name: "Space filters picker" });
        await picker.getByRole("button", { name: `<i>Project</i> "X"` }).waitFor();
        await picker.getByRole("button", { name: "مساحة العمل" }).waitFor();
        expect(await picker.locator("i").count()).toBe(0);
        await screenshot(page, "workbench-unusual-text-picker");
        await picker.getByRole("button", { name: `<i>Project</i> "X"` }).click();
        await page.getByRole("button", { name: `Space filters: <i>Project</i> "X"` }).waitFor();
        await page.getByRole("button", { name: "Inbox 1" }).waitFor();
        expect(await statusLine(page).innerText()).toBe("Ready");
        expect(ids.MARKUP).toBeDefined();
        await screenshot(page, "workbench-unusual-text");
    });
});
