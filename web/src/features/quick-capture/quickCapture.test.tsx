// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createPageBridge } from "../../bridge/page";
import { installFakeNative, type FakeNative } from "../../bridge/testing";
import { space, spaceType } from "../../ui/testing";
import { attachmentEntry, base64ByteLength, clipboardItemSummary, screenModeOf } from "./quickCaptureModel";
import { QuickCaptureView } from "./QuickCaptureView";

const settle = () =>
    act(async () => {
        for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    });

describe("Quick Capture model", () => {
    const draft = (extra: Partial<CaptureAssetDraft>): CaptureAssetDraft => ({
        mode: "paste",
        kind: "image",
        mimeType: "image/png",
        originalFilename: "",
        bytesBase64: "iVBORw0KGgo=",
        width: 2,
        height: 1,
        ...extra,
    });

    it("builds attachment entries from drafts", () => {
        expect(attachmentEntry(draft({}), 2, 1700000000000)).toEqual({
            id: "asset-1700000000000-2",
            draft: draft({}),
            kind: "image",
            fileName: "capture-3",
            sizeBytes: 9,
            previewUrl: "data:image/png;base64,iVBORw0KGgo=",
        });
        const file = attachmentEntry(
            draft({ kind: "file", originalFilename: "notes.pdf", mimeType: "application/pdf" }),
            0,
            1,
        );
        expect([file.kind, file.fileName, file.previewUrl]).toEqual(["file", "notes.pdf", null]);
        expect([base64ByteLength(""), base64ByteLength("YQ=="), base64ByteLength("YWJj")]).toEqual([0, 3, 3]);
    });

    it.each([
        ["area", "area"],
        ["screen", "screen"],
        ["window", "window"],
        ["paste", "area"],
        ["file", "area"],
        [null, "area"],
    ])("stored mode %j reads as %s", (stored, mode) => expect(screenModeOf(stored)).toBe(mode));

    it("summarises clipboard items", () => {
        expect(clipboardItemSummary(["image/png", "", "text/html", "image/png"])).toEqual({
            itemCount: 4,
            itemTypes: "image/png,text/html",
        });
        expect(clipboardItemSummary([])).toEqual({ itemCount: 0, itemTypes: "none" });
    });
});

describe("QuickCaptureView", () => {
    let native: FakeNative;
    let uninstall: () => void;
    beforeEach(() => {
        ({ native, uninstall } = installFakeNative());
        native.answers.set("get_capture_preferences", {
            defaultMode: "screen",
            lastSpaceId: "space_work",
            pinnedSpaceIds: [null, "space_general"],
        });
        native.answers.set("list_spaces", [
            space("space_general", "General", "space_type_other", { isSystem: true }),
            space("space_work", "Work", "space_type_work"),
        ]);
        native.answers.set("list_space_types", [
            spaceType("space_type_work", "Work", 10),
            spaceType("space_type_other", "Other", 70),
        ]);
        native.answers.set("set_capture_preferences", (a) => a.preferences);
        native.answers.set("capture_item", (a) => ({ id: "item_new", ...a }));
    });
    afterEach(() => {
        cleanup();
        uninstall();
    });
    const textBox = () => screen.getByRole("textbox", { name: "Quick capture" }) as HTMLTextAreaElement;
    const show = async () => {
        render(<QuickCaptureView bridge={createPageBridge()} />);
        await settle();
    };
    const after = (name: string) => native.calls.slice(native.calls.findIndex((c) => c.name === name));

    it("loads its Space and mode, saves with Enter as a desktop_hotkey capture and hides", async () => {
        await show();
        expect(screen.getByRole("button", { name: "Space: Work" })).toBeTruthy();
        expect(screen.getByRole("button", { name: "Capture mode: Screen" })).toBeTruthy();
        expect(native.calls.find((c) => c.name === "set_quick_capture_expanded")?.args).toEqual({ expanded: false });
        fireEvent.change(textBox(), { target: { value: "  call the <i>plumber</i>  " } });
        fireEvent.keyDown(textBox(), { key: "Enter" });
        await settle();
        expect(after("capture_item").map((c) => [c.name, c.args])).toEqual([
            [
                "capture_item",
                { body: "call the <i>plumber</i>", queueId: null, spaceId: "space_work", source: "desktop_hotkey" },
            ],
            [
                "set_capture_preferences",
                {
                    preferences: {
                        defaultMode: "screen",
                        lastSpaceId: "space_work",
                        pinnedSpaceIds: [null, "space_general", null, null, null, null, null, null, null],
                    },
                },
            ],
            ["hide_quick_capture", {}],
        ]);
        expect(textBox().value).toBe("");
    });

    it("does not save blanks, nor while composing, and Shift+Enter is a line break", async () => {
        await show();
        const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
        fireEvent.change(textBox(), { target: { value: "   " } });
        expect(save.disabled).toBe(true);
        fireEvent.keyDown(textBox(), { key: "Enter" });
        fireEvent.change(textBox(), { target: { value: "漢字" } });
        fireEvent.keyDown(textBox(), { key: "Enter", isComposing: true });
        fireEvent.keyDown(textBox(), { key: "Enter", shiftKey: true });
        await settle();
        expect(native.calls.some((c) => c.name === "capture_item")).toBe(false);
    });

    it("keeps the text and shows the native message when saving fails", async () => {
        native.failures.set("capture_item", "space is archived");
        await show();
        fireEvent.change(textBox(), { target: { value: "keep me" } });
        fireEvent.keyDown(textBox(), { key: "Enter" });
        await settle();
        expect(screen.getByRole("alert").textContent).toBe("space is archived");
        expect(textBox().value).toBe("keep me");
        expect(native.calls.some((c) => c.name === "hide_quick_capture")).toBe(false);
    });

    it("discards with Escape, and selects a pinned Space only from outside the text box", async () => {
        await show();
        fireEvent.keyDown(textBox(), { key: "2", ctrlKey: true });
        expect(screen.getByRole("button", { name: "Space: Work" })).toBeTruthy();
        fireEvent.keyDown(screen.getByRole("button", { name: "Save" }), { key: "2", ctrlKey: true });
        await settle();
        expect(screen.getByRole("button", { name: "Space: General" })).toBeTruthy();
        fireEvent.keyDown(screen.getByRole("button", { name: "Save" }), {
            key: "ArrowRight",
            ctrlKey: true,
            altKey: true,
        });
        await settle();
        expect(screen.getByRole("button", { name: "Space: Work" })).toBeTruthy();
        fireEvent.change(textBox(), { target: { value: "throw away" } });
        fireEvent.keyDown(textBox(), { key: "Escape" });
        await settle();
        expect(textBox().value).toBe("");
        expect(native.calls.at(-1)?.name).toBe("hide_quick_capture");
    });

    it("refuses a pasted file over 25 MiB without a command and attaches the others", async () => {
        native.answers.set("prepare_capture_asset_from_file_bytes", (a) => ({
            mode: "file",
            kind: "file",
            mimeType: "text/plain",
            originalFilename: a.filename,
            bytesBase64: a.bytesBase64,
            width: 0,
            height: 0,
        }));
        await show();
        const big = new File(["x"], "huge.pdf", { type: "application/pdf" });
        Object.defineProperty(big, "size", { value: 30 * 1024 * 1024 });
        const small = new File(["hello"], "note.txt", { type: "text/plain" });
        fireEvent.paste(textBox(), {
            clipboardData: { files: [small, big], items: [], types: ["Files"], getData: () => "" },
        });
        await settle();
        await settle();
        expect(
            native.calls.filter((c) => c.name === "prepare_capture_asset_from_file_bytes").map((c) => c.args.filename),
        ).toEqual(["note.txt"]);
        expect(screen.getByRole("alert").textContent).toBe("attachment exceeds 25 MiB limit");
        expect(screen.getByRole("group", { name: "Attached files" }).textContent).toContain("note.txt");
        expect(native.calls.filter((c) => c.name === "set_quick_capture_expanded").map((c) => c.args.expanded)).toEqual(
            [false, true],
        );
    });
});
