// The status line under the window title: a polite live region that a text
// of any length cannot push the window controls or the panels out of place,
// and that marks failures as failures.
import { describe, expect, it } from "vitest";
import { screenshot, statusLine } from "./support/browser";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();

describe("status line", () => {
    it("cuts a long failure inside its column, shows it whole on hover, and keeps the chrome in place", async () => {
        const host = await suite.startHost();
        await host.invoke("capture_item", { body: "Gets the files", queueId: null, spaceId: null, source: "cli" });
        const { page } = await suite.open(host);
        const status = page.getByRole("status", { name: "Status" });
        expect(await status.getAttribute("aria-live")).toBe("polite");
        await page.getByRole("article", { name: "Current item card" }).waitFor();
        const close = page.getByRole("button", { name: "Close Marlinde to tray" });
        const panel = page.locator(".consume-panel");
        const before = { close: await close.boundingBox(), panel: await panel.boundingBox() };
        expect(await status.getAttribute("class")).not.toContain("failure");

        // Files that cannot be prepared: one "Could not attach" text each, several thousand characters in all.
        const missing = Array.from({ length: 40 }, (_unused, n) => `${host.dir}/missing-${n}-${"x".repeat(60)}.pdf`);
        await host.drop("drop", missing);
        await expect.poll(async () => (await statusLine(page).innerText()).length).toBeGreaterThan(3000);
        const text = await statusLine(page).innerText();
        expect(text.startsWith("Could not attach missing-0-")).toBe(true);
        expect(await statusLine(page).getAttribute("title")).toBe(text);
        expect(await status.getAttribute("class")).toContain("failure");
        expect(await status.getByRole("img", { name: "Failure" }).count()).toBe(1);

        // Cut with an ellipsis inside the title block; the controls and the panel have not moved.
        const line = await statusLine(page).evaluate((element) => ({
            cut: element.scrollWidth > element.clientWidth,
            overflow: getComputedStyle(element).textOverflow,
            right: element.getBoundingClientRect().right,
        }));
        expect(line.cut).toBe(true);
        expect(line.overflow).toBe("ellipsis");
        expect(await close.boundingBox()).toEqual(before.close);
        expect(await panel.boundingBox()).toEqual(before.panel);
        expect(line.right).toBeLessThan(before.close!.x);
        const width = page.viewportSize()!.width;
        expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(width);
        await screenshot(page, "workbench-long-status", {
            shows: [statusLine(page), status.getByRole("img", { name: "Failure" }), close, panel],
        });

        // The next outcome replaces it, no longer marked as a failure.
        await page.getByRole("button", { name: "Star", exact: true }).click();
        await expect.poll(() => statusLine(page).innerText()).toBe("Starred capture");
        expect(await status.getAttribute("class")).not.toContain("failure");
    });
});
