// The Quick Capture window against the real dispatcher: a thought typed and
// saved with Enter lands in the workbench, attachments come from the file
// dialog and from drops, Escape throws the draft away.
import { describe, expect, it } from "vitest";
import { screenshot } from "./support/browser";
import { pngBytes, writeFile } from "./support/fixtures";
import { useBrowserSuite } from "./support/suite";
import type { UiHost } from "./support/uiHost";

const suite = useBrowserSuite();
let host: UiHost;

async function open(hash = "", width = 1120, height = 720) {
    return suite.open(host, { hash, width, height });
}

describe("Quick Capture window", () => {
    it("saves a question with Enter into the workbench's Questions queue and hides", async () => {
        host = await suite.startHost();
        const { page: workbench } = await open();
        await workbench.getByRole("button", { name: "Questions 0" }).waitFor();
        const { page } = await open("#/quick-capture", 640, 280);
        const text = page.getByRole("textbox", { name: "Quick capture" });
        await expect.poll(() => text.evaluate((el) => el === document.activeElement)).toBe(true);
        await page.keyboard.type("? Is the report due Friday?");
        await screenshot(page, "quick-capture-640x280");
        await page.keyboard.press("Enter");

        await expect.poll(() => text.inputValue()).toBe("");
        const captures = (await host.calls()).filter((call) => call.name === "capture_item");
        expect(captures).toEqual([
            {
                name: "capture_item",
                args: {
                    body: "? Is the report due Friday?",
                    queueId: null,
                    spaceId: "space_general",
                    source: "desktop_hotkey",
                },
                window: "quick-capture",
                page: expect.any(String),
            },
        ]);
        await expect.poll(async () => (await host.windows()).map((w) => w.operation)).toContain("hide_quick_capture");
        expect((await host.argsOf("set_capture_preferences")).at(-1)).toMatchObject({
            preferences: { lastSpaceId: "space_general" },
        });

        // The workbench hears the change and counts it under Questions.
        await workbench.getByRole("button", { name: "Questions 1" }).click();
        const row = workbench.locator(".item-list .item-row").first();
        await expect.poll(() => row.innerText()).toMatch(/Question[\s\S]*Is the report due Friday\?/);
        expect(await workbench.getByRole("article", { name: "Current item card" }).innerText()).toContain(
            "Is the report due Friday?",
        );
    });

    it("attaches a screenshot, files from the dialog and a drop, picks the Space by keyboard and saves them together", async () => {
        host = await suite.startHost();
        const work = await host.invoke<{ id: string }>("create_space", {
            name: "Work notes",
            spaceTypeId: "space_type_engineering",
        });
        const notes = writeFile(host.dir, "notes.txt", "three words here\n");
        const sketch = writeFile(host.dir, "sketch.png", pngBytes(48, 32));
        const dropped = writeFile(host.dir, "dropped.csv", "a,b\n1,2\n");
        const { page } = await open("#/quick-capture", 640, 280);
        const text = page.getByRole("textbox", { name: "Quick capture" });
        await text.fill("Plan with attachments");
        const operations = async () => (await host.windows()).map((w) => w.operation);

        // The dock shows, and takes the pointer, once the pointer is over its corner.
        await page.locator(".tool-region").hover();
        await page.getByRole("button", { name: "Capture mode: Area" }).click();
        await page
            .getByRole("menu", { name: "Capture mode options" })
            .getByRole("menuitemradio", { name: "Screen" })
            .click();
        await page.getByRole("button", { name: "Capture mode: Screen" }).waitFor();
        await expect
            .poll(async () => (await host.argsOf("set_capture_preferences")).at(-1))
            .toMatchObject({
                preferences: { defaultMode: "screen" },
            });
        await page.getByRole("button", { name: "Attach screenshot" }).click();
        await page.getByRole("button", { name: "Open image 1" }).waitFor();
        expect(await host.argsOf("prepare_capture_asset")).toEqual([{ mode: "screen" }]);
        // Normal height at first; hidden while the screen is taken, then shown again and taller for the list.
        // The page asks for the last two one right after the other, and the test host may take them from its
        // connections in either order (the desktop program's one channel keeps the page's order).
        const shownAgain = async () => {
            const [first, second, ...rest] = await operations();
            return [first, second, ...rest.sort()];
        };
        await expect
            .poll(shownAgain)
            .toEqual(["collapse_quick_capture", "hide_quick_capture", "expand_quick_capture", "show_quick_capture"]);

        await host.answerNextDialog({ paths: [notes, sketch] });
        await page.locator(".tool-region").hover();
        await page.getByRole("button", { name: "Attach file" }).click();
        await page.getByRole("button", { name: "Remove file 3" }).waitFor({ state: "attached" });
        // Prepared at the same time, so they may arrive in either order; they are added in path order.
        expect(await host.argsOf("prepare_capture_asset_from_file")).toEqual(
            expect.arrayContaining([{ path: notes }, { path: sketch }]),
        );

        // A drag shows the overlay; the drop attaches the fourth file.
        await host.drop("enter", [dropped]);
        await page.getByText("Drop files to attach").waitFor();
        await host.drop("drop", [dropped]);
        await page.getByText("Drop files to attach").waitFor({ state: "hidden" });
        await page.getByRole("button", { name: "Remove file 4" }).waitFor({ state: "attached" });
        expect(await page.locator(".file-chip-name").allInnerTexts()).toEqual([
            "notes.txt",
            "sketch.png",
            "dropped.csv",
        ]);
        // Sizes as read from the Base64 length: 17 and 8 bytes are padded to 18 and 9.
        expect(await page.locator(".file-chip-size").allInnerTexts()).toEqual(["18 B", "213 B", "9 B"]);

        await page.setViewportSize({ width: 640, height: 356 });
        await screenshot(page, "quick-capture-640x356-attachments");

        // The preview opens over the window and closes on Escape.
        await page.getByRole("button", { name: "Open image 1" }).click();
        const preview = page.getByRole("dialog", { name: "Image preview" });
        expect(await preview.getByText("64x48 image/png").isVisible()).toBe(true);
        await page.keyboard.press("Escape");
        await preview.waitFor({ state: "hidden" });

        // The Space switcher by keyboard: open, search, Enter picks the first match.
        await page.getByRole("button", { name: "Space: General" }).click();
        const search = page.getByRole("searchbox", { name: "Search Spaces" });
        await expect.poll(() => search.evaluate((el) => el === document.activeElement)).toBe(true);
        await page.keyboard.type("work");
        await page.keyboard.press("Enter");
        await page.getByRole("button", { name: "Space: Work notes" }).waitFor();
        await expect.poll(() => text.evaluate((el) => el === document.activeElement)).toBe(true);
        await page.keyboard.press("Enter");

        await expect.poll(() => host.argsOf("capture_item_with_assets")).toHaveLength(1);
        const [saved] = await host.argsOf("capture_item_with_assets");
        expect(saved).toMatchObject({
            body: "Plan with attachments",
            queueId: null,
            spaceId: work.id,
            source: "desktop_hotkey",
        });
        const drafts = (saved?.assets ?? []) as {
            originalFilename: string;
            kind: string;
            mimeType: string;
            mode: string;
        }[];
        expect(drafts.map((draft) => [draft.mode, draft.kind, draft.mimeType, draft.originalFilename])).toEqual([
            ["screen", "image", "image/png", ""],
            ["file", "file", "text/plain", "notes.txt"],
            ["file", "file", "image/png", "sketch.png"],
            ["file", "file", "text/csv", "dropped.csv"],
        ]);
        // The saved draft's list goes, and the window returns to its normal height.
        await expect
            .poll(async () => (await operations()).filter((op) => op === "collapse_quick_capture"))
            .toHaveLength(2);
        await expect.poll(() => text.inputValue()).toBe("");
        const [stored] = await host.invoke<{ assets: unknown[]; spaceId: string }[]>("list_items", { view: "inbox" });
        expect(stored?.spaceId).toBe(work.id);
        expect(stored?.assets).toHaveLength(4);
    });

    it("throws the draft away on Escape and shows a failing save in its error line", async () => {
        host = await suite.startHost();
        const gone = await host.invoke<{ id: string }>("create_space", {
            name: "Soon archived",
            spaceTypeId: "space_type_other",
        });
        const { page } = await open("#/quick-capture", 640, 280);
        const text = page.getByRole("textbox", { name: "Quick capture" });
        await text.fill("Never mind");
        await text.press("Escape");
        await expect.poll(() => text.inputValue()).toBe("");
        expect(await host.argsOf("capture_item")).toEqual([]);

        // The Space is archived elsewhere while it is selected: the save fails and keeps the text.
        await page.getByRole("button", { name: "Space: General" }).click();
        await page.getByRole("searchbox", { name: "Search Spaces" }).fill("soon");
        await page.keyboard.press("Enter");
        await page.getByRole("button", { name: "Space: Soon archived" }).waitFor();
        await host.invoke("archive_space", { spaceId: gone.id });
        await text.fill("Kept after a failure");
        await text.press("Enter");
        const error = page.getByRole("alert");
        await expect.poll(() => error.innerText()).not.toBe("");
        expect(await error.innerText()).toMatch(/space/i);
        expect(await text.inputValue()).toBe("Kept after a failure");
    });
});
