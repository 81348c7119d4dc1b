// Insights computed in the page from a fixed profile, seeded with its own
// creation times, under a browser clock set to a fixed moment.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { screenshot } from "./support/browser";
import { item, snapshot, space } from "./support/fixtures";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();

const NOW = Date.parse("2026-03-15T12:00:00.000Z");
const DAY = 86_400_000;
const at = (msBefore: number) => new Date(NOW - msBefore).toISOString().replace("Z", "+00:00");

const FIXTURE = snapshot({
    spaces: [space("space_work", "Work", "space_type_engineering"), space("space_home", "Home", "space_type_personal")],
    items: [
        item({
            id: "item_a",
            body: "Prepare quarterly budget review",
            createdAt: at(3600_000),
            spaceId: "space_work",
            spaceName: "Work",
        }),
        item({
            id: "item_b",
            body: "Budget review slides for Monday",
            createdAt: at(5 * DAY),
            spaceId: "space_work",
            spaceName: "Work",
        }),
        item({
            id: "item_c",
            body: "Who owns the budget spreadsheet?",
            createdAt: at(20 * DAY),
            queueId: "questions",
            spaceId: "space_work",
            spaceName: "Work",
        }),
        // 30 s short of three days: fresh now, aging once the clock has moved a minute.
        item({
            id: "item_d",
            body: "Water the plants",
            createdAt: at(3 * DAY - 30_000),
            spaceId: "space_home",
            spaceName: "Home",
        }),
        item({
            id: "item_e",
            body: "Old grocery list",
            createdAt: at(2 * DAY),
            deleted: true,
            spaceId: "space_home",
            spaceName: "Home",
        }),
        item({ id: "item_f", body: "Renew the passport", createdAt: at(40 * DAY) }),
    ],
});

function section(page: Page, name: string) {
    return page.getByRole("region", { name });
}

async function tiles(page: Page, name: string): Promise<string[]> {
    return section(page, name).locator(".insights-tile-value").allInnerTexts();
}

describe("Insights", () => {
    it("summarises a fixed profile at a fixed time, in both ranges, and moves on with the clock", async () => {
        const host = await suite.startHost();
        await host.seed(FIXTURE);
        const { page } = await suite.open(host, { beforeLoad: (shown) => shown.clock.install({ time: NOW }) });
        await page.getByRole("button", { name: "Insights 6" }).click();
        const panel = page.getByRole("region", { name: "Insights" });
        await panel.waitFor();

        // 30 days: everything but the 40-day-old item.
        await expect
            .poll(() => tiles(page, "Capture totals"))
            .toEqual(["5 captured", "4 active", "1 questions", "1 in trash"]);
        expect(await section(page, "Capture rhythm").locator(".insights-section-heading span").innerText()).toBe(
            "Daily · 20% questions",
        );
        const columns = section(page, "Capture rhythm").getByRole("listitem");
        expect(await columns.count()).toBe(30);
        expect(await columns.first().getAttribute("title")).toBe("Feb 14, 2026: 0");
        expect(await columns.last().getAttribute("title")).toBe("Mar 15, 2026: 1");
        expect(await page.getByLabel("Rhythm timeline").innerText()).toMatch(/^Feb 14\s+Mar 15$/);
        expect(await section(page, "Space progress").locator(".insights-section-heading span").innerText()).toBe(
            "2 active",
        );
        expect(await page.getByLabel("Work share 60%").count()).toBe(1);
        expect(await page.getByLabel("Home share 40%").count()).toBe(1);
        expect(await page.getByRole("list", { name: "Space summary" }).innerText()).toMatch(
            /Work\s+3 captured · 1 questions · 0 trash[\s\S]*Home\s+2 captured · 0 questions · 1 trash/,
        );
        expect(await section(page, "Capture health").locator(".insights-section-heading span").innerText()).toBe(
            "20d oldest",
        );
        expect(await tiles(page, "Capture health")).toEqual(["2 fresh", "1 aging", "1 stale", "1 old"]);

        await page.getByRole("button", { name: "Reveal local signals" }).click();
        expect(
            await page.getByRole("list", { name: "Local keywords" }).locator(".keyword-chip").allInnerTexts(),
        ).toEqual(["budget", "review"]);
        const samples = page.getByRole("list", { name: "Sample captures" }).locator(".sample-capture");
        expect(await samples.locator(".sample-capture-body").allInnerTexts()).toEqual([
            "Prepare quarterly budget review",
            "Water the plants",
        ]);
        expect(await samples.locator(".sample-capture-meta").allInnerTexts()).toEqual([
            "Work · Inbox · Mar 15",
            "Home · Inbox · Mar 12",
        ]);
        await screenshot(page, "insights-1120");

        // All time: the earliest item is 40 days back, so 41 daily buckets.
        await page.getByRole("button", { name: "All time" }).click();
        await expect
            .poll(() => tiles(page, "Capture totals"))
            .toEqual(["6 captured", "5 active", "1 questions", "1 in trash"]);
        expect(await section(page, "Capture rhythm").locator(".insights-section-heading span").innerText()).toBe(
            "Daily · 17% questions",
        );
        expect(await columns.count()).toBe(41);
        expect(await page.getByLabel("General share 17%").count()).toBe(1);
        expect(await page.getByLabel("Work share 50%").count()).toBe(1);
        expect(await page.getByLabel("Home share 33%").count()).toBe(1);
        expect(await section(page, "Capture health").locator(".insights-section-heading span").innerText()).toBe(
            "40d oldest",
        );
        await page.getByRole("button", { name: "30 days" }).click();

        // The panel's clock ticks every minute: the plants cross into "aging".
        await page.clock.fastForward(60_000);
        await expect.poll(() => tiles(page, "Capture health")).toEqual(["1 fresh", "2 aging", "1 stale", "1 old"]);
        // Insights load the whole profile through list_items and list_spaces only.
        const names = new Set((await host.calls()).map((call) => call.name));
        expect(names.has("list_items") && names.has("list_spaces")).toBe(true);
    });
});
