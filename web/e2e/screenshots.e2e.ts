// Screenshots of the workbench, written to the build folder's e2e/screenshots
// so that a change to the layout can be looked at: the main window at 1120x720
// and 640 wide with realistic data, the settings, the Manage Spaces dialog and
// the feedback dialog. Each also checks that nothing in view sticks out of the
// window sideways.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { screenshot } from "./support/browser";
import { contentOf, cropPixels, decodePng } from "./support/png";
import { item, pngBytes, snapshot, space, writeFile } from "./support/fixtures";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();
const at = (iso: string) => iso.replace("Z", "+00:00");

const PROFILE = snapshot({
    spaces: [
        space("space_launch", "Product launch", "space_type_engineering"),
        space("space_thesis", "Thesis chapter 3", "space_type_writing"),
        space("space_trip", "Lisbon trip", "space_type_travel"),
    ],
    items: [
        item({
            id: "item_s1",
            body: "Draft the launch announcement and send it to Priya for review before Thursday",
            createdAt: at("2026-03-15T08:05:00Z"),
            spaceId: "space_launch",
            spaceName: "Product launch",
            starred: true,
        }),
        item({
            id: "item_s2",
            body: "Book the hotel near Alfama",
            createdAt: at("2026-03-15T08:40:00Z"),
            spaceId: "space_trip",
            spaceName: "Lisbon trip",
        }),
        item({
            id: "item_s3",
            body: "? Does the sampling method need its own section",
            createdAt: at("2026-03-15T09:10:00Z"),
            queueId: "questions",
            spaceId: "space_thesis",
            spaceName: "Thesis chapter 3",
        }),
        item({ id: "item_s4", body: "Renew the library card", createdAt: at("2026-03-15T09:30:00Z") }),
        item({
            id: "item_s5",
            body: "Outline for the methods chapter: data, sampling, limits, and a short note on ethics approval",
            createdAt: at("2026-03-15T10:02:00Z"),
            spaceId: "space_thesis",
            spaceName: "Thesis chapter 3",
        }),
        item({ id: "item_s6", body: "Old draft of the flyer", createdAt: at("2026-03-14T16:00:00Z"), deleted: true }),
    ],
});

async function noSidewaysOverflow(page: Page, width: number) {
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
}

describe("screenshots", () => {
    it("tell a blank page from a drawn one", async () => {
        const host = await suite.startHost();
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 0" }).waitFor();
        const drawn = contentOf(decodePng(await page.screenshot()));
        // An element's own box: drawn, and hidden in place.
        const inbox = page.getByRole("button", { name: "Inbox 0" });
        const box = (await inbox.boundingBox())!;
        const shown = contentOf(cropPixels(decodePng(await page.screenshot()), box));
        await inbox.evaluate((element) => ((element as HTMLElement).style.visibility = "hidden"));
        const hidden = contentOf(cropPixels(decodePng(await page.screenshot()), box));
        expect(shown.colours).toBeGreaterThan(2);
        expect(hidden.colours).toBeLessThanOrEqual(2);
        await page.evaluate(() => document.body.replaceChildren());
        const blank = contentOf(decodePng(await page.screenshot()));
        expect(drawn.offBackground).toBeGreaterThan(0.01);
        expect(blank).toEqual({ colours: 1, offBackground: 0 });
    });

    it("shows the workbench, settings and dialogs at 1120x720 and 640 wide", async () => {
        const host = await suite.startHost();
        await host.seed(PROFILE);
        const draft = await host.invoke("prepare_capture_asset_from_paste", {
            bytesBase64: pngBytes(320, 180).toString("base64"),
            mimeType: "image/png",
            width: 320,
            height: 180,
        });
        const notes = writeFile(host.dir, "launch-checklist.pdf", Buffer.alloc(48_000, 1));
        const file = await host.invoke("prepare_capture_asset_from_file", { path: notes });
        // Two calls: assets attached together share one time and fall in the order of their random
        // ids, and the checks below expect the image first.
        await host.invoke("attach_assets_to_item", { itemId: "item_s1", assets: [draft] });
        await host.invoke("attach_assets_to_item", { itemId: "item_s1", assets: [file] });

        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 4" }).waitFor();
        // A reload still running from the first display may pick its own row: click until the pick holds.
        const announcement = page.locator(".item-row", { hasText: "launch announcement" });
        await expect
            .poll(async () => {
                await announcement.click();
                return announcement.getAttribute("class");
            })
            .toContain("selected");
        const thumbnail = page.getByRole("img", { name: "Attachment 1" });
        await expect
            .poll(() =>
                thumbnail.evaluate((img) => (img as HTMLImageElement).naturalWidth, undefined, { timeout: 60_000 }),
            )
            .toBeGreaterThan(0);
        await noSidewaysOverflow(page, 1120);
        await screenshot(page, "workbench-1120x720");

        await page.getByRole("button", { name: "Space filters" }).click();
        await page.getByRole("dialog", { name: "Space filters picker" }).waitFor();
        await screenshot(page, "workbench-1120x720-filter-picker");
        await page.keyboard.press("Escape");

        await page.getByRole("button", { name: "Space filters" }).click();
        await page
            .getByRole("dialog", { name: "Space filters picker" })
            .getByRole("button", { name: "Manage Spaces" })
            .click();
        const manage = page.getByRole("dialog", { name: "Manage Spaces" });
        await manage.waitFor();
        await screenshot(page, "manage-spaces-1120x720");
        await manage.getByRole("button", { name: "Shortcuts" }).click();
        await screenshot(page, "manage-spaces-shortcuts-1120x720");
        await page.keyboard.press("Escape");
        await manage.waitFor({ state: "hidden" });

        await page.getByRole("button", { name: "System menu, no alerts" }).click();
        await page.getByRole("region", { name: "System summary" }).waitFor();
        await screenshot(page, "system-menu-1120x720");
        await page
            .getByRole("region", { name: "System summary" })
            .getByRole("button", { name: "Open Settings" })
            .click();
        await page.getByRole("region", { name: "Marlinde updates" }).waitFor();
        await noSidewaysOverflow(page, 1120);
        await screenshot(page, "settings-1120x720");
        await page.getByRole("button", { name: "Send feedback" }).click();
        await page.getByRole("dialog", { name: "Send feedback" }).waitFor();
        await screenshot(page, "feedback-dialog-1120x720");
        await page.getByRole("dialog", { name: "Send feedback" }).getByRole("button", { name: "Cancel" }).click();
        await page.getByRole("button", { name: "Back", exact: true }).click();

        // 640 wide: the panels stack and the page scrolls as a whole.
        await page.setViewportSize({ width: 640, height: 720 });
        await page.getByRole("article", { name: "Current item card" }).waitFor();
        await noSidewaysOverflow(page, 640);
        await screenshot(page, "workbench-640x720");
        await screenshot(page, "workbench-640-full", { fullPage: true });
        await page.getByRole("button", { name: "Space filters" }).click();
        await page.getByRole("dialog", { name: "Space filters picker" }).waitFor();
        await screenshot(page, "workbench-640x720-filter-picker");
    });
});
