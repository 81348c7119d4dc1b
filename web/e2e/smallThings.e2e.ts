// Small things a user sees: a file chip wide enough for its name, one clear
// button in the search field, the Quick Capture Space switcher whole in its
// 640 by 280 window, and the feedback dialog's sizes refused by the native
// side in its alert line rather than by browser bubbles.
import { describe, expect, it } from "vitest";
import { screenshot } from "./support/browser";
import { writeFile } from "./support/fixtures";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();

describe("small things", () => {
    it("gives a file chip its width and its full name on hover, and the search field one clear button", async () => {
        const host = await suite.startHost();
        const item = await host.invoke<{ id: string }>("capture_item", {
            body: "Has a document",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        const name = "quarterly planning notes for the whole team.txt";
        const file = writeFile(host.dir, name, "notes");
        await host.invoke("attach_assets_to_item", {
            itemId: item.id,
            assets: [await host.invoke("prepare_capture_asset_from_file", { path: file })],
        });
        const { page } = await suite.open(host);
        const chip = page.locator(".current-item-assets .file-chip");
        await chip.waitFor();
        expect(await chip.getAttribute("title")).toBe(name);
        expect((await chip.boundingBox())!.width).toBe(220);
        // The name shows far more than its first letters before the ellipsis.
        const shown = await chip.locator(".file-chip-name").evaluate((element) => element.clientWidth);
        expect(shown).toBeGreaterThan(120);

        const search = page.getByRole("searchbox", { name: "Search captures" });
        await search.fill("notes");
        await page.getByRole("button", { name: "Clear search" }).waitFor();
        // Where the browser draws its own clear button, at the field's right end, a click clears nothing.
        const field = (await search.boundingBox())!;
        await page.mouse.click(field.x + field.width - 6, field.y + field.height / 2);
        expect(await search.inputValue()).toBe("notes");
        await page.getByRole("button", { name: "Clear search" }).click();
        expect(await search.inputValue()).toBe("");
    });

    it("shows the Quick Capture Space switcher whole in the 640 by 280 window", async () => {
        const host = await suite.startHost();
        for (const name of ["Errands", "Reading list", "Garden", "Side project"]) {
            await host.invoke("create_space", { name, spaceTypeId: "space_type_personal" });
        }
        const { page } = await suite.open(host, { hash: "#/quick-capture", width: 640, height: 280 });
        await page.getByRole("button", { name: "Space: General" }).click();
        const switcher = page.getByRole("dialog", { name: "Space switcher" });
        await switcher.waitFor();
        const box = (await switcher.boundingBox())!;
        expect(box.x + box.width).toBeLessThanOrEqual(640);
        expect(box.y + box.height).toBeLessThanOrEqual(280);
        const field = (await switcher.getByRole("textbox", { name: "New Space" }).boundingBox())!;
        expect(field.width).toBeGreaterThanOrEqual(160);
        // At least three Spaces show in the list without scrolling.
        const list = (await switcher.locator(".space-switcher-groups").boundingBox())!;
        const visible = await switcher
            .locator(".space-switcher-option")
            .evaluateAll(
                (options, bottom) => options.filter((option) => option.getBoundingClientRect().bottom <= bottom).length,
                list.y + list.height,
            );
        expect(visible).toBeGreaterThanOrEqual(3);
        await screenshot(page, "quick-capture-space-switcher-640x280");
    });

    it("sends a feedback message the native side refuses and shows its text in the alert line", async () => {
        const host = await suite.startHost();
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: /^System/ }).click();
        await page
            .getByRole("region", { name: "System summary" })
            .getByRole("button", { name: "Open Settings" })
            .click();
        await page.getByRole("button", { name: "Send feedback" }).click();
        const dialog = page.getByRole("dialog", { name: "Send feedback" });
        await dialog.getByRole("textbox", { name: "Feedback message" }).fill("ab");
        await dialog.getByRole("button", { name: "Submit feedback" }).click();
        await expect.poll(() => dialog.getByRole("alert").innerText()).toBe("feedback message is required");
        expect(await host.argsOf("submit_feedback")).toHaveLength(1);
    });
});
