// Quick Capture keeps a pasted image it cannot measure: an image the web view
// cannot decode, or one that takes longer than a second to load, is sent as
// 1 by 1 instead of being lost as "Paste image failed".
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { pngBytes } from "./support/fixtures";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();

/** Pastes one file into the text box, as a copied screenshot arrives. */
async function pasteImage(page: Page, bytes: Buffer, type: string) {
    await page.getByRole("textbox", { name: "Quick capture" }).evaluate(
        (box, { base64, type }) => {
            const data = new DataTransfer();
            const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            data.items.add(new File([raw], "pasted.png", { type }));
            box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        },
        { base64: bytes.toString("base64"), type },
    );
}

describe("Quick Capture paste", () => {
    it.each<[string, Buffer, ((page: Page) => Promise<void>) | undefined]>([
        // A PNG signature followed by nothing an image decoder can read.
        [
            "an image the web view cannot decode",
            Buffer.concat([pngBytes(4, 4).subarray(0, 16), Buffer.alloc(64, 7)]),
            undefined,
        ],
        [
            "an image that takes longer than a second to load",
            pngBytes(40, 30),
            // Object URLs of images never finish loading, as for a huge screenshot.
            async (page) => {
                await page.addInitScript(() => {
                    const source = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src")!;
                    Object.defineProperty(HTMLImageElement.prototype, "src", {
                        ...source,
                        set(value: string) {
                            if (!value.startsWith("blob:")) source.set!.call(this, value);
                        },
                    });
                });
            },
        ],
    ])("keeps %s as 1 by 1", async (_what, bytes, beforeLoad) => {
        const host = await suite.startHost();
        const { page } = await suite.open(host, { hash: "#/quick-capture", width: 640, height: 280, beforeLoad });
        await page.getByRole("textbox", { name: "Quick capture" }).waitFor();
        await pasteImage(page, bytes, "image/png");
        await expect.poll(() => host.argsOf("prepare_capture_asset_from_paste")).toHaveLength(1);
        const [args] = await host.argsOf("prepare_capture_asset_from_paste");
        expect(args).toMatchObject({ mimeType: "image/png", width: 1, height: 1 });
        expect(args?.bytesBase64).toBe(bytes.toString("base64"));
        await page.getByRole("button", { name: "Remove image 1" }).waitFor();
        expect(await page.getByText("Paste image failed").count()).toBe(0);
    });
});
