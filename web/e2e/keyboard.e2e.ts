// The main flows with the keyboard alone: Tab moves, Enter and Space act, the
// pointer is never used.
import { describe, expect, it } from "vitest";
import { statusLine, tabTo } from "./support/browser";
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
