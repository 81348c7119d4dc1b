import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
    camelCaseCommandName,
    commands,
    COMMAND_NAMES,
    commandArgumentObject,
    positionalArgumentObject,
} from "./commands";
import { NATIVE_UNAVAILABLE } from "./native";
import { installFakeNative, type FakeNative } from "./testing";

describe("typed command layer", () => {
    let native: FakeNative;
    let uninstall: () => void;
    beforeEach(() => ({ native, uninstall } = installFakeNative()));
    afterEach(() => uninstall());

    it("has one camelCase method for each of the 58 commands", () => {
        expect(new Set(COMMAND_NAMES).size).toBe(58);
        for (const name of COMMAND_NAMES) {
            expect(name).toMatch(/^[a-z][a-z_]{9,36}$/);
            expect(typeof (commands as unknown as Record<string, unknown>)[camelCaseCommandName(name)]).toBe(
                "function",
            );
        }
        expect(Object.keys(commands)).toHaveLength(58);
        expect(camelCaseCommandName("get_quick_capture_shortcut_status")).toBe("getQuickCaptureShortcutStatus");
    });

    it("sends the exact name and leaves absent keys out while null stays null", async () => {
        native.answers.set("list_items", []);
        await commands.listItems({ view: "inbox", spaceId: null });
        await commands.searchItems({ query: "milk", spaceId: undefined, limit: 50 });
        await commands.syncStatus({});
        expect(native.calls).toEqual([
            { name: "list_items", args: { view: "inbox", spaceId: null } },
            { name: "search_items", args: { query: "milk", limit: 50 } },
            { name: "sync_status", args: {} },
        ]);
        expect(commandArgumentObject({ a: undefined, b: null, c: 0 })).toEqual({ b: null, c: 0 });
    });

    it("builds an argument object from positional arguments in the table's reading order", () => {
        expect(positionalArgumentObject("capture_item", ["milk", null, undefined, "desktop_hotkey"])).toEqual({
            body: "milk",
            queueId: null,
            source: "desktop_hotkey",
        });
        expect(Object.keys(positionalArgumentObject("archive_space_type", ["a", "b"]))).toEqual([
            "spaceTypeId",
            "replacementSpaceTypeId",
        ]);
        // A boolean the command reads as false is sent as false when not given.
        expect(positionalArgumentObject("list_spaces", [])).toEqual({ includeArchived: false });
        expect(positionalArgumentObject("list_space_types", [true])).toEqual({ includeArchived: true });
        expect(positionalArgumentObject("sync_status", [])).toEqual({});
    });

    it("resolves with the answer and rejects with the command's text unchanged", async () => {
        native.answers.set("get_capture_preferences", { defaultMode: "area", lastSpaceId: null, pinnedSpaceIds: [] });
        native.failures.set("delete_item", "item not found");
        await expect(commands.getCapturePreferences({})).resolves.toEqual({
            defaultMode: "area",
            lastSpaceId: null,
            pinnedSpaceIds: [],
        });
        await expect(commands.deleteItem({ itemId: "item_x" })).rejects.toBe("item not found");
    });

    it("fails every command when the page runs outside a host", async () => {
        uninstall();
        await expect(commands.listSpaces({})).rejects.toBe(NATIVE_UNAVAILABLE);
    });
});
