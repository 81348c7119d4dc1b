// Space management through the real commands: creating a Space from the filter
// picker, pinning it to the slots and selecting it with the slot keys,
// renaming and archiving it, and a new Space Type.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { statusLine } from "./support/browser";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();

async function openManageSpaces(page: Page) {
    await page.getByRole("button", { name: /^Space filters/ }).click();
    await page
        .getByRole("dialog", { name: "Space filters picker" })
        .getByRole("button", { name: "Manage Spaces" })
        .click();
    const dialog = page.getByRole("dialog", { name: "Manage Spaces" });
    await dialog.waitFor();
    return dialog;
}

const pinsOf = (args: Record<string, unknown> | undefined) =>
    (args?.preferences as { pinnedSpaceIds: (string | null)[] } | undefined)?.pinnedSpaceIds;

describe("Manage Spaces", () => {
    it("creates, pins, selects by slot key, renames and archives a Space, and adds a Space Type", async () => {
        const host = await suite.startHost();
        const errands = await host.invoke<{ id: string }>("create_space", {
            name: "Errands",
            spaceTypeId: "space_type_personal",
        });
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 0" }).waitFor();
        const status = () => statusLine(page).innerText();

        let dialog = await openManageSpaces(page);
        await dialog.getByRole("button", { name: "New Space" }).click();
        const name = dialog.getByRole("textbox", { name: "New Space" });
        await expect.poll(() => name.evaluate((el) => el === document.activeElement)).toBe(true);
        await name.fill("  Reading list ");
        await dialog.getByRole("combobox", { name: "New Space Type" }).selectOption({ label: "Writing" });
        await dialog.getByRole("button", { name: "Save", exact: true }).click();
        await expect.poll(status).toBe("Created Space Reading list");
        expect(await host.argsOf("create_space")).toEqual([
            { name: "Reading list", spaceTypeId: "space_type_writing" },
        ]);
        await dialog.waitFor({ state: "hidden" });
        // Both filters now name it; the lists load by the Space alone.
        await page.getByRole("button", { name: "Space filters: Reading list" }).waitFor();
        const created = (await host.invoke<{ id: string; name: string }[]>("list_spaces", {})).find(
            (s) => s.name === "Reading list",
        )!;
        await expect.poll(() => host.argsOf("list_items")).toContainEqual({ view: "inbox", spaceId: created.id });

        // Pinning to slot 1, then to slot 2, empties slot 1 in the same change.
        dialog = await openManageSpaces(page);
        await dialog.getByRole("button", { name: "Shortcuts" }).click();
        await dialog.getByRole("combobox", { name: "Slot 1 Space" }).selectOption({ label: "Reading list" });
        await expect.poll(status).toBe("Space pinned to slot 1");
        expect(pinsOf((await host.argsOf("set_capture_preferences")).at(-1))).toEqual([
            created.id,
            ...Array(8).fill(null),
        ]);
        await dialog.getByRole("combobox", { name: "Slot 2 Space" }).selectOption({ label: "Reading list" });
        await expect.poll(status).toBe("Space pinned to slot 2");
        expect(pinsOf((await host.argsOf("set_capture_preferences")).at(-1))).toEqual([
            null,
            created.id,
            ...Array(7).fill(null),
        ]);
        expect(await dialog.getByRole("combobox", { name: "Slot 1 Space" }).inputValue()).toBe("");
        // A second Space in slot 3, cleared again with its button.
        await dialog.getByRole("combobox", { name: "Slot 3 Space" }).selectOption({ label: "Errands" });
        await expect.poll(status).toBe("Space pinned to slot 3");
        await dialog.getByRole("button", { name: "Clear Slot 3" }).click();
        await expect.poll(status).toBe("Space shortcut slot 3 cleared");
        expect((await host.argsOf("set_capture_preferences")).slice(-2).map(pinsOf)).toEqual([
            [null, created.id, errands.id, ...Array(6).fill(null)],
            [null, created.id, ...Array(7).fill(null)],
        ]);
        expect(await dialog.getByRole("button", { name: "Clear Slot 3" }).isDisabled()).toBe(true);
        // The stored preferences say the same.
        expect((await host.invoke<{ pinnedSpaceIds: unknown[] }>("get_capture_preferences")).pinnedSpaceIds).toEqual([
            null,
            created.id,
            ...Array(7).fill(null),
        ]);
        // The cleared slot's button is disabled now, which drops the focus out of the dialog.
        await dialog.getByRole("combobox", { name: "Slot 3 Space" }).focus();
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "hidden" });

        // The slot key selects it from an unfiltered list; an empty slot's key is left alone.
        await page.getByRole("button", { name: "Space filters: Reading list" }).click();
        await page
            .getByRole("dialog", { name: "Space filters picker" })
            .getByRole("button", { name: "Clear filters" })
            .click();
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "Space filters", exact: true }).waitFor();
        await page.locator("body").click({ position: { x: 700, y: 600 } });
        await page.keyboard.press("Control+3");
        expect(await page.getByRole("button", { name: "Space filters", exact: true }).isVisible()).toBe(true);
        await page.keyboard.press("Control+2");
        await expect.poll(status).toBe("Space: Reading list");
        await page.getByRole("button", { name: "Space filters: Reading list" }).waitFor();

        // Rename and archive from the Spaces tab; the filter on it goes with the archive.
        dialog = await openManageSpaces(page);
        await expect.poll(() => dialog.getByRole("heading", { name: "Reading list" }).isVisible()).toBe(true);
        await dialog.getByRole("button", { name: "Rename Reading list" }).click();
        const rename = dialog.getByRole("textbox", { name: "Space name for Reading list" });
        await rename.fill("Reading queue");
        await rename.press("Enter");
        await expect.poll(status).toBe("Renamed Space Reading queue");
        expect(await host.argsOf("rename_space")).toEqual([{ spaceId: created.id, name: "Reading queue" }]);
        await dialog.getByRole("button", { name: "Archive Reading queue" }).click();
        await expect.poll(status).toBe("Archived Space Reading queue");
        expect(await host.argsOf("archive_space")).toEqual([{ spaceId: created.id }]);
        await page.getByRole("button", { name: "Space filters", exact: true }).waitFor({ state: "attached" });
        await expect.poll(() => dialog.getByRole("button", { name: "Restore Reading queue" }).isVisible()).toBe(true);

        // The stored preferences pin active Spaces only, so the slot reads empty and its key does nothing.
        expect((await host.invoke<{ pinnedSpaceIds: unknown[] }>("get_capture_preferences")).pinnedSpaceIds).toEqual(
            Array(9).fill(null),
        );
        await dialog.getByRole("button", { name: "Shortcuts" }).click();
        await expect
            .poll(() => dialog.getByRole("combobox", { name: "Slot 2 Space" }).locator("option:checked").innerText())
            .toBe("Empty");
        expect(await dialog.getByRole("combobox", { name: "Slot 2 Space" }).locator("option").allInnerTexts()).toEqual([
            "Empty",
            "General",
            "Errands",
        ]);

        // A new Space Type.
        await dialog.getByRole("button", { name: "Types" }).click();
        await dialog.getByRole("button", { name: "New Space Type" }).click();
        await dialog.getByRole("textbox", { name: "New Space Type name" }).fill("Research");
        await dialog.getByRole("button", { name: "Save Space Type" }).click();
        await expect.poll(status).toBe("Created Space Type Research");
        expect(await host.argsOf("create_space_type")).toEqual([{ name: "Research" }]);
        await dialog.getByRole("heading", { name: "Research" }).waitFor();
        await dialog.getByRole("button", { name: "Archive Research" }).click();
        await expect.poll(status).toBe("Archived Space Type Research");
        expect((await host.argsOf("archive_space_type"))[0]).toMatchObject({
            replacementSpaceTypeId: "space_type_other",
        });
    });
});
