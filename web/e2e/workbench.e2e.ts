// The workbench against the real dispatcher: searching and opening a result,
// editing, starring, moving, deleting and restoring the current item, and
// reordering a queue by pointer and by keyboard. Each command is checked with
// the exact arguments the host received.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pressKeys, statusLine } from "./support/browser";
import { useBrowserSuite } from "./support/suite";
import { reloadsAsked, type UiHost } from "./support/uiHost";

const suite = useBrowserSuite();

interface Item {
    id: string;
    body: string;
}

async function capture(host: UiHost, body: string, spaceId: string | null = null): Promise<Item> {
    return host.invoke<Item>("capture_item", { body, queueId: null, spaceId, source: "cli" });
}

function rows(page: Page) {
    return page.locator(".item-list .item-row");
}

async function rowBodies(page: Page): Promise<string[]> {
    return rows(page).locator(".item-row-body").allInnerTexts();
}

function card(page: Page) {
    return page.getByRole("article", { name: "Current item card" });
}

describe("workbench", () => {
    it("searches, opens a result, edits, stars, moves, deletes and next, and restores from the trash", async () => {
        const host = await suite.startHost();
        const errands = await host.invoke<{ id: string }>("create_space", {
            name: "Errands",
            spaceTypeId: "space_type_personal",
        });
        const milk = await capture(host, "Buy oat milk");
        const venue = await capture(host, "? Which venue for the offsite");
        const letter = await capture(host, "Draft the quarterly letter");
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 2" }).waitFor();
        expect(await page.getByRole("button", { name: "Questions 1" }).isVisible()).toBe(true);

        // One search, 200 ms after the last keystroke, whatever queue is shown.
        const search = page.getByRole("searchbox", { name: "Search captures" });
        await search.click();
        await page.keyboard.type("venue", { delay: 30 });
        const result = page.locator(".search-result-row");
        await result.waitFor();
        expect(await result.innerText()).toMatch(/Questions[\s\S]*Which venue for the offsite[\s\S]*General/);
        expect(await host.argsOf("search_items")).toEqual([
            { query: "venue", spaceId: null, spaceTypeId: null, limit: 50 },
        ]);
        expect(
            await page.getByRole("region", { name: "Consume panel" }).getByText("No result selected").isVisible(),
        ).toBe(true);

        // Opening it switches to its queue with it current, and clears the search.
        await result.click();
        await expect
            .poll(() => page.getByRole("button", { name: "Questions 1" }).getAttribute("class"))
            .toContain("selected");
        await expect.poll(() => card(page).innerText()).toContain("Which venue for the offsite");
        expect(await search.inputValue()).toBe("");

        // Edit: the saved body is trimmed; Ctrl+Enter saves.
        await page.getByRole("button", { name: "Edit" }).click();
        const editor = page.getByRole("textbox", { name: "Current item body" });
        await expect.poll(() => editor.evaluate((el) => el === document.activeElement)).toBe(true);
        await editor.fill("  Which venue for the offsite in May  ");
        await editor.press("Control+Enter");
        await expect.poll(() => statusLine(page).innerText()).toBe("Updated capture");
        expect(await host.argsOf("update_item_body")).toEqual([
            { itemId: venue.id, body: "Which venue for the offsite in May" },
        ]);
        expect(await card(page).innerText()).toContain("Which venue for the offsite in May");

        await page.getByRole("button", { name: "Star", exact: true }).click();
        await expect.poll(() => statusLine(page).innerText()).toBe("Starred capture");
        expect(await host.argsOf("set_item_starred")).toEqual([{ itemId: venue.id, starred: true }]);
        await page.getByRole("button", { name: "Starred 1" }).waitFor();
        expect(await page.getByRole("button", { name: "Unstar" }).isVisible()).toBe(true);

        // Move through the item Space picker.
        await card(page).hover();
        await page.getByRole("button", { name: "Current item Space: General" }).click();
        const picker = page.getByRole("dialog", { name: "Current item Space picker" });
        await picker.getByRole("button", { name: "Errands" }).click();
        await expect.poll(() => statusLine(page).innerText()).toBe("Moved to Errands");
        expect(await host.argsOf("update_item_space")).toEqual([{ itemId: venue.id, spaceId: errands.id }]);
        await picker.waitFor({ state: "hidden" });
        await card(page).hover();
        await page.getByRole("button", { name: "Current item Space: Errands" }).waitFor();

        // Delete and next in the inbox: the item after it becomes current.
        await page.getByRole("button", { name: "Inbox 2" }).click();
        await expect.poll(() => rowBodies(page)).toHaveLength(2);
        const [first, second] = await rowBodies(page);
        const firstItem = first === milk.body ? milk : letter;
        await expect.poll(() => card(page).innerText()).toContain(first);
        await page.getByRole("button", { name: "Delete and next" }).click();
        await expect.poll(() => statusLine(page).innerText()).toBe("Deleted and moved on");
        expect(await host.argsOf("delete_item")).toEqual([{ itemId: firstItem.id }]);
        await page.getByRole("button", { name: "Inbox 1" }).waitFor();
        await expect.poll(() => card(page).innerText()).toContain(second);

        // Restore from the trash, once no reload of the inbox can land over it.
        await reloadsAsked(host, "delete_item");
        await page.getByRole("button", { name: "Trash 1" }).click();
        await page.getByText("Deleted item").waitFor();
        await expect.poll(() => card(page).innerText()).toContain(first);
        expect(await page.getByRole("button", { name: "Edit" }).count()).toBe(0);
        await page.getByRole("button", { name: "Restore", exact: true }).click();
        await expect.poll(() => statusLine(page).innerText()).toBe("Restored to Inbox");
        expect(await host.argsOf("restore_item")).toEqual([{ itemId: firstItem.id }]);
        await page.getByRole("button", { name: "Trash 0" }).waitFor();
        expect(await page.getByText("Trash is clear.").isVisible()).toBe(true);
        expect(await page.getByRole("heading", { name: "Nothing to restore" }).isVisible()).toBe(true);
        await page.getByRole("button", { name: "Inbox 2" }).waitFor();
    });

    it("reorders the queue by keyboard and by pointer drag, and the stored order survives a reload", async () => {
        const host = await suite.startHost();
        for (const body of ["Alpha task", "Bravo task", "Charlie task"]) await capture(host, body);
        const stored = async () =>
            (await host.invoke<Item[]>("list_items", { view: "inbox", spaceId: null })).map((entry) => entry.body);
        const initial = await stored();
        const ids = new Map(
            (await host.invoke<Item[]>("list_items", { view: "inbox" })).map((entry) => [entry.body, entry.id]),
        );
        const idsOf = (bodies: string[]) => bodies.map((body) => ids.get(body));
        const { page } = await suite.open(host);
        await expect.poll(() => rowBodies(page)).toEqual(initial);

        // Keyboard: pick the last row up, move it up twice, drop it.
        await rows(page).nth(2).focus();
        await pressKeys(page, ["Space", "ArrowUp", "ArrowUp", "Space"]);
        const byKeyboard = [initial[2]!, initial[0]!, initial[1]!];
        await expect
            .poll(() => host.argsOf("reorder_items"))
            .toEqual([{ queueId: "inbox", spaceId: null, itemIds: idsOf(byKeyboard) }]);
        await expect.poll(() => statusLine(page).innerText()).toBe("Capture order saved");
        await expect.poll(() => rowBodies(page)).toEqual(byKeyboard);
        expect(await stored()).toEqual(byKeyboard);

        // Escape cancels a keyboard drag: nothing is sent.
        await rows(page).nth(0).focus();
        await pressKeys(page, ["Space", "ArrowDown", "Escape"]);
        expect(await host.argsOf("reorder_items")).toHaveLength(1);

        // Pointer: the first row dragged onto the last, past the 6 px threshold in steps.
        const from = await rows(page).nth(0).boundingBox();
        const to = await rows(page).nth(2).boundingBox();
        if (from === null || to === null) throw new Error("rows have no box");
        await page.mouse.move(from.x + 60, from.y + from.height / 2);
        await page.mouse.down();
        for (let step = 1; step <= 12; step += 1) {
            await page.mouse.move(from.x + 60, from.y + from.height / 2 + ((to.y - from.y) * step) / 12);
        }
        await page.mouse.up();
        const byPointer = [byKeyboard[1]!, byKeyboard[2]!, byKeyboard[0]!];
        await expect
            .poll(async () => (await host.argsOf("reorder_items"))[1])
            .toEqual({
                queueId: "inbox",
                spaceId: null,
                itemIds: idsOf(byPointer),
            });
        await expect.poll(() => rowBodies(page)).toEqual(byPointer);

        // A click is still a click: it selects and sends no reorder.
        // The reload after the drop may still pick its own row: click until the pick holds.
        await expect
            .poll(async () => {
                await rows(page).nth(1).click();
                return rows(page).nth(1).getAttribute("class");
            })
            .toContain("selected");
        expect(await host.argsOf("reorder_items")).toHaveLength(2);

        await page.reload();
        await expect.poll(() => rowBodies(page)).toEqual(byPointer);
    });
});
