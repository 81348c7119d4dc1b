import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { commands } from "./commands";
import { createDesktopApi, type DesktopApi } from "./desktopApi";
import { RendererLog } from "./rendererLog";
import { installFakeNative, type FakeNative } from "./testing";
import type { ClipboardImage } from "./native";

describe("desktop API", () => {
    let native: FakeNative;
    let uninstall: () => void;
    let log: RendererLog;
    let clipboard: () => Promise<ClipboardImage>;
    let api: DesktopApi;
    beforeEach(() => {
        ({ native, uninstall } = installFakeNative());
        log = new RendererLog(null);
        clipboard = () => Promise.reject("clipboard is empty");
        api = createDesktopApi({
            commands,
            log,
            readClipboardImage: () => clipboard(),
            assetUrlPrefix: () => native.assetUrlPrefix,
            encodePng: async (rgba, width, height) => `png:${width}x${height}:${rgba.length}`,
        });
    });
    afterEach(() => uninstall());

    it("logs a failure under the method's name and rejects with the same text", async () => {
        native.failures.set("update_item_space", "space not found");
        await expect(api.updateItemSpace("item_1", "space_x")).rejects.toBe("space not found");
        const [entry] = log.allEntries();
        expect(entry?.level).toBe("error");
        expect(entry?.message).toMatch(/: updateItemSpace$/);
        expect(entry?.context).toBe("operation=updateItemSpace error=space not found");
    });

    it("builds each argument object from the positional arguments", async () => {
        native.answers.set("resolve_item_asset_path", "/home/ann/.local/share/marlinde/assets/items/a b#1.png");
        native.answers.set("resolve_item_asset_thumbnail_path", "/tmp/thumbs/t?.png");
        const asset = { id: "asset_1", relativePath: "items/a b#1.png" } as ItemAsset;
        await api.listSpaces();
        await api.listSpaceTypes(true);
        await api.chooseCaptureFiles();
        await api.archiveSpaceType("space_type_x", "space_type_other");
        await expect(api.itemAssetUrl(asset)).resolves.toBe(
            "marlinde-asset://localhost/home/ann/.local/share/marlinde/assets/items/a%20b%231.png",
        );
        await expect(api.itemAssetThumbnailUrl(asset)).resolves.toBe("marlinde-asset://localhost/tmp/thumbs/t%3F.png");
        expect(native.calls.map((call) => [call.name, call.args])).toEqual([
            ["list_spaces", { includeArchived: false }],
            ["list_space_types", { includeArchived: true }],
            ["choose_attachment_paths", {}],
            ["archive_space_type", { spaceTypeId: "space_type_x", replacementSpaceTypeId: "space_type_other" }],
            ["resolve_item_asset_path", { relativePath: "items/a b#1.png" }],
            ["resolve_item_asset_thumbnail_path", { assetId: "asset_1" }],
        ]);
    });

    describe("clipboard image", () => {
        it.each([
            ["clipboard is empty"],
            [new Error("The clipboard contents were not available in the requested format: Content Not Available")],
            ["No image on the clipboard"],
        ])("a read failing with %j is no image, logs nothing and sends nothing", async (failure) => {
            clipboard = () => Promise.reject(failure);
            await expect(api.prepareCaptureAssetFromClipboardImage()).resolves.toBeNull();
            expect(native.calls).toEqual([]);
            expect(log.allEntries()).toEqual([]);
        });

        it.each([[{ width: 0, height: 0, rgbaBase64: "AAAA" }], [{ width: 2, height: 1, rgbaBase64: "" }]])(
            "an image of no size or no pixels is no image: %j",
            async (image) => {
                clipboard = async () => image;
                await expect(api.prepareCaptureAssetFromClipboardImage()).resolves.toBeNull();
                expect(native.calls).toEqual([]);
            },
        );

        it("passes other read failures on without a command-failure entry", async () => {
            clipboard = () => Promise.reject("clipboard daemon crashed");
            await expect(api.prepareCaptureAssetFromClipboardImage()).rejects.toBe("clipboard daemon crashed");
            expect(log.allEntries()).toEqual([]);
        });

        it("sends the PNG with its size to the paste command", async () => {
            clipboard = async () => ({ width: 2, height: 1, rgbaBase64: btoa("\x01\x02\x03\x04\x05\x06\x07\x08") });
            native.answers.set("prepare_capture_asset_from_paste", { kind: "image" });
            await api.prepareCaptureAssetFromClipboardImage();
            expect(native.calls).toEqual([
                {
                    name: "prepare_capture_asset_from_paste",
                    args: { bytesBase64: "png:2x1:8", mimeType: "image/png", width: 2, height: 1 },
                },
            ]);
        });
    });
});
