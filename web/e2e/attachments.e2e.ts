// Attachments of the current item through the real commands (dialog, drop,
// open, preview, remove), and failing commands reaching the status line: the
// native side's own refusals, including changes made by a second process on
// the same profile that the page has not heard of.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { statusLine } from "./support/browser";
import { pngBytes, writeFile } from "./support/fixtures";
import { useBrowserSuite } from "./support/suite";
import { cliOnProfile, type UiHost } from "./support/uiHost";

const suite = useBrowserSuite();

interface Asset {
    id: string;
    filename: string;
    relativePath: string;
    kind: string;
}
interface Item {
    id: string;
    body: string;
    assets: Asset[];
}

function card(page: Page) {
    return page.getByRole("article", { name: "Current item card" });
}

async function status(page: Page) {
    return statusLine(page).innerText();
}

/** An item with a pasted 48x32 PNG, captured through the commands the Quick Capture view uses. */
async function itemWithImage(host: UiHost, body: string): Promise<Item> {
    const draft = await host.invoke("prepare_capture_asset_from_paste", {
        bytesBase64: pngBytes(48, 32).toString("base64"),
        mimeType: "image/png",
        width: 48,
        height: 32,
    });
    return host.invoke<Item>("capture_item_with_assets", {
        body,
        queueId: null,
        spaceId: null,
        source: "desktop_hotkey",
        assets: [draft],
    });
}

describe("attachments of the current item", () => {
    it("shows an image preview, attaches from the dialog and a drop, opens and removes a file", async () => {
        const host = await suite.startHost();
        const item = await itemWithImage(host, "Whiteboard photo");
        const notes = writeFile(host.dir, "meeting notes.txt", "x".repeat(1536));
        const sheet = writeFile(host.dir, "budget.csv", "a,b\n");
        const { page } = await suite.open(host);
        await expect.poll(() => card(page).innerText()).toContain("Whiteboard photo");

        // The thumbnail is served through the asset route under the page's policy.
        const thumbnail = page.getByRole("img", { name: "Attachment 1" });
        await expect.poll(() => thumbnail.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
        expect(await host.argsOf("resolve_item_asset_thumbnail_path")).toEqual([{ assetId: item.assets[0]?.id }]);
        expect(await page.locator(".current-item-asset figcaption").innerText()).toBe("48x32");
        expect(await page.locator(".item-row .item-asset-count").getAttribute("aria-label")).toBe("1 images");
        await page.getByRole("button", { name: "Open attachment 1" }).click();
        const preview = page.getByRole("dialog", { name: "Image preview" });
        expect(await preview.getByText("48x32 image/png").isVisible()).toBe(true);
        const full = preview.getByRole("img", { name: "Attachment 1 full size" });
        await expect.poll(() => full.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(48);
        // Modal: a slot key behind it does nothing, Escape closes it.
        await page.keyboard.press("Escape");
        await preview.waitFor({ state: "hidden" });

        // The dialog's files become one attach call.
        await host.answerNextDialog({ paths: [notes] });
        await card(page).hover();
        await page.getByRole("button", { name: "Attach file" }).click();
        await expect.poll(() => status(page)).toBe("Attached file");
        expect(await host.argsOf("prepare_capture_asset_from_file")).toEqual([{ path: notes }]);
        const [attached] = await host.argsOf("attach_assets_to_item");
        expect(attached?.itemId).toBe(item.id);
        expect((attached?.assets as { originalFilename: string }[]).map((a) => a.originalFilename)).toEqual([
            "meeting notes.txt",
        ]);
        const chip = page.locator(".file-chip");
        await expect.poll(() => chip.innerText()).toMatch(/meeting notes\.txt\s*1\.5 KB/);
        expect(await page.locator(".item-row .item-asset-count").getAttribute("aria-label")).toBe("2 attachments");

        // A drop on the window attaches too.
        await host.drop("drop", [sheet]);
        await expect
            .poll(() => page.locator(".file-chip-name").allInnerTexts())
            .toEqual(["meeting notes.txt", "budget.csv"]);
        await expect.poll(() => status(page)).toBe("Attached file");

        // Opening a file hands its real path to the opener.
        await page.getByRole("button", { name: "Open attachment 2" }).click();
        await expect.poll(() => host.opened()).toHaveLength(1);
        const [opened] = await host.opened();
        const stored = (await host.invoke<Item[]>("list_items", { view: "inbox" }))[0]!;
        const noteAsset = stored.assets.find((asset) => asset.filename === "meeting notes.txt")!;
        expect(await host.argsOf("open_item_asset")).toEqual([{ relativePath: noteAsset.relativePath }]);
        expect(opened?.startsWith(host.dir)).toBe(true);
        expect(opened?.endsWith(noteAsset.relativePath)).toBe(true);

        await page.locator(".file-chip").first().hover();
        await page.getByRole("button", { name: "Remove attachment 2" }).click();
        await expect.poll(() => status(page)).toBe("Removed meeting notes.txt");
        expect(await host.argsOf("detach_item_asset")).toEqual([{ itemId: item.id, assetId: noteAsset.id }]);
        await expect.poll(() => page.locator(".file-chip-name").allInnerTexts()).toEqual(["budget.csv"]);
    });

    it("reports every failing command on the status line and keeps the page usable", async () => {
        const host = await suite.startHost();
        const empty = `${host.dir}/empty.marlinde.zip`;
        await cliOnProfile(host, ["backup", "export", "--output", empty]);
        const doomed = await host.invoke<{ id: string }>("create_space", {
            name: "Doomed",
            spaceTypeId: "space_type_other",
        });
        const kept = await host.invoke<Item>("capture_item", {
            body: "Kept one",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        await host
            .invoke<Item>("capture_item", { body: "Binned one", queueId: null, spaceId: null, source: "cli" })
            .then((binned) => host.invoke("delete_item", { itemId: binned.id }));
        const notes = writeFile(host.dir, "notes.txt", "n");
        await host.invoke("attach_assets_to_item", {
            itemId: kept.id,
            assets: [await host.invoke("prepare_capture_asset_from_file", { path: notes })],
        });
        const { page } = await suite.open(host, {
            // Chromium reports each failed asset load; the page shows a placeholder.
            expectedErrors: [/Failed to load resource/],
        });
        await expect.poll(() => card(page).innerText()).toContain("Kept one");

        // The opener fails: its own text.
        await host.failOpener("No application is registered for text/plain");
        await page.getByRole("button", { name: "Open attachment 1" }).click();
        await expect.poll(() => status(page)).toContain("No application is registered for text/plain");
        await host.failOpener(null);

        // The dialog goes away without an answer.
        await host.answerNextDialog({ gone: true });
        await card(page).hover();
        await page.getByRole("button", { name: "Attach file" }).click();
        await expect.poll(() => status(page)).toBe("receive attachment dialog: receiving on a closed channel");

        // A file that cannot be read: one message naming it.
        await host.answerNextDialog({ paths: [`${host.dir}/missing.txt`] });
        await page.getByRole("button", { name: "Attach file" }).click();
        await expect.poll(() => status(page)).toMatch(/^Could not attach missing\.txt: .+/);

        // A second process archives a Space the page still offers.
        await cliOnProfile(host, ["space", "archive", doomed.id]);
        await card(page).hover();
        await page.getByRole("button", { name: "Current item Space: General" }).click();
        await page
            .getByRole("dialog", { name: "Current item Space picker" })
            .getByRole("button", { name: "Doomed" })
            .click();
        await expect.poll(() => status(page)).toBe("space is archived");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog", { name: "Current item Space picker" }).waitFor({ state: "hidden" });

        // A second process replaces the profile: the items two open pages show are gone.
        const { page: trashPage } = await suite.open(host);
        await trashPage.getByRole("button", { name: "Trash 1" }).click();
        await expect.poll(() => card(trashPage).innerText()).toContain("Binned one");
        await cliOnProfile(host, ["backup", "import", "--input", empty, "--confirm-replace"]);
        await page.getByRole("button", { name: "Delete and next" }).click();
        await expect.poll(() => status(page)).toBe("item not found");
        await trashPage.getByRole("button", { name: "Restore", exact: true }).click();
        await expect.poll(() => status(trashPage)).toBe("item not found");
        // No spinner is left behind on either.
        for (const shown of [page, trashPage]) expect(await shown.locator(".list-loader").count()).toBe(0);

        // A refused create keeps the dialog and its text.
        await page.getByRole("button", { name: "Space filters" }).click();
        await page
            .getByRole("dialog", { name: "Space filters picker" })
            .getByRole("button", { name: "Manage Spaces" })
            .click();
        const dialog = page.getByRole("dialog", { name: "Manage Spaces" });
        await dialog.getByRole("button", { name: "New Space" }).click();
        await dialog.getByRole("textbox", { name: "New Space" }).fill("general");
        await dialog.getByRole("button", { name: "Save", exact: true }).click();
        await expect.poll(() => status(page)).toBe("space name already exists");
        expect(await dialog.getByRole("textbox", { name: "New Space" }).inputValue()).toBe("general");
    });
});
