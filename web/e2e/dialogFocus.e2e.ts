// Keyboard focus in the workbench's dialogs and pickers: it moves into each
// when it opens, Tab goes round inside it, Escape closes it, and the focus
// returns to the control that opened it. Saving the body editor hands the
// focus back to "Edit"; Escape in the Quick Capture Space switcher hands it
// to the capture mode button, as that view has it.
import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pngBytes } from "./support/fixtures";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();

const holdsFocus = (region: Locator) => region.evaluate((element) => element.contains(document.activeElement));
const focusedName = (page: Page) =>
    page.evaluate(() => {
        const element = document.activeElement as HTMLElement | null;
        return element?.getAttribute("aria-label") ?? element?.innerText.trim() ?? "";
    });

/** Tab and Shift+Tab round the region more times than it has controls: the focus never leaves it. */
async function tabsStayInside(page: Page, region: Locator) {
    for (const key of [...Array(25).fill("Tab"), ...Array(25).fill("Shift+Tab")]) {
        await page.keyboard.press(key);
        expect(await holdsFocus(region), `after ${key}`).toBe(true);
    }
}

describe("dialog focus", () => {
    it("holds and returns the focus in each dialog and picker of the workbench", async () => {
        const host = await suite.startHost();
        await host.invoke("capture_item", { body: "Focus me", queueId: null, spaceId: null, source: "cli" });
        const { page } = await suite.open(host);
        await page.getByRole("article", { name: "Current item card" }).waitFor();

        const cases: { opener: Locator; region: () => Locator; open?: () => Promise<void> }[] = [
            {
                opener: page.getByRole("button", { name: "Space filters" }),
                region: () => page.getByRole("dialog", { name: "Space filters picker" }),
            },
            {
                opener: page.getByRole("button", { name: /^Current item Space:/ }),
                region: () => page.getByRole("dialog", { name: "Current item Space picker" }),
                // The Space button shows while the pointer is over the card.
                open: async () => {
                    await page.getByRole("article", { name: "Current item card" }).hover();
                    await page.getByRole("button", { name: /^Current item Space:/ }).click();
                },
            },
            {
                opener: page.getByRole("button", { name: "Space filters" }),
                region: () => page.getByRole("dialog", { name: "Manage Spaces" }),
                // Through the picker's "Manage Spaces", which goes away with the picker.
                open: async () => {
                    await page.getByRole("button", { name: "Space filters" }).click();
                    await page.getByRole("button", { name: "Manage Spaces" }).click();
                },
            },
        ];
        for (const { opener, region, open } of cases) {
            if (open !== undefined) await open();
            else await opener.click();
            await region().waitFor();
            await expect.poll(() => holdsFocus(region())).toBe(true);
            await tabsStayInside(page, region());
            await page.keyboard.press("Escape");
            await region().waitFor({ state: "detached" });
            await expect.poll(() => opener.evaluate((element) => element === document.activeElement)).toBe(true);
        }

        // The body editor: saved with Ctrl+Enter, the focus is on "Edit" again.
        await page.getByRole("button", { name: "Edit", exact: true }).click();
        await page.keyboard.press("End");
        await page.keyboard.type(", then more");
        await page.keyboard.press("Control+Enter");
        await expect.poll(() => focusedName(page)).toBe("Edit");

        // The feedback dialog, opened from Settings.
        await page.getByRole("button", { name: /^System/ }).click();
        await page.getByRole("button", { name: "Open Settings" }).first().click();
        const send = page.getByRole("button", { name: "Send feedback" });
        await send.click();
        const feedback = page.getByRole("dialog", { name: "Send feedback" });
        await expect.poll(() => holdsFocus(feedback)).toBe(true);
        await tabsStayInside(page, feedback);
        await page.keyboard.press("Escape");
        await feedback.waitFor({ state: "detached" });
        await expect.poll(() => send.evaluate((element) => element === document.activeElement)).toBe(true);
    });

    it("holds and returns the focus in the image preview and the Quick Capture Space switcher", async () => {
        const host = await suite.startHost();
        const draft = await host.invoke("prepare_capture_asset_from_paste", {
            bytesBase64: pngBytes(48, 32).toString("base64"),
            mimeType: "image/png",
            width: 48,
            height: 32,
        });
        await host.invoke("capture_item_with_assets", {
            body: "Has a picture",
            queueId: null,
            spaceId: null,
            source: "desktop_hotkey",
            assets: [draft],
        });
        const { page } = await suite.open(host);
        const opener = page.getByRole("button", { name: "Open attachment 1" });
        await opener.click();
        const preview = page.getByRole("dialog", { name: "Image preview" });
        await expect.poll(() => holdsFocus(preview)).toBe(true);
        await tabsStayInside(page, preview);
        await page.keyboard.press("Escape");
        await preview.waitFor({ state: "hidden" });
        await expect.poll(() => opener.evaluate((element) => element === document.activeElement)).toBe(true);

        const { page: quick } = await suite.open(host, { hash: "#/quick-capture", width: 640, height: 280 });
        await quick.getByRole("button", { name: "Space: General" }).click();
        const switcher = quick.getByRole("dialog", { name: "Space switcher" });
        await expect.poll(() => holdsFocus(switcher)).toBe(true);
        await tabsStayInside(quick, switcher);
        await quick.keyboard.press("Escape");
        await switcher.waitFor({ state: "hidden" });
        await expect.poll(() => focusedName(quick)).toMatch(/^Capture mode: /);
    });
});
