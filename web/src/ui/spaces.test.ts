import { describe, expect, it } from "vitest";
import { firstSearchedSpace, groupSpaces, pinSlotOf } from "./spaceGrouping";
import { spaceForShortcut, type ShortcutKey } from "./spaceShortcuts";
import { space, spaceType } from "./testing";

const types = [
    spaceType("space_type_work", "Work", 10),
    spaceType("space_type_other", "Other", 70, { isSystem: true }),
    spaceType("space_type_home", "Home", 10),
];

const names = (groups: ReturnType<typeof groupSpaces>) =>
    groups.map((group) => [group.spaceType.name, group.spaces.map((s) => s.name)]);

describe("groupSpaces", () => {
    it("orders types by sort order then name, and spaces by status, match, pin, then name", () => {
        const spaces = [
            space("s1", "Main", "space_type_work"),
            space("s2", "Inbox ideas", "space_type_work"),
            space("s3", "In", "space_type_work"),
            space("s4", "Archive me", "space_type_work", { status: "archived" }),
            space("s5", "Garden", "space_type_home"),
            space("s6", "Attic", "space_type_home"),
        ];
        expect(names(groupSpaces({ spaces, spaceTypes: types, query: "  IN " }))).toEqual([
            ["Work", ["In", "Inbox ideas", "Main"]],
        ]);
        expect(names(groupSpaces({ spaces, spaceTypes: types, pinnedSpaceIds: [null, "s5", null, "s1"] }))).toEqual([
            ["Home", ["Garden", "Attic"]],
            ["Work", ["Main", "In", "Inbox ideas", "Archive me"]],
        ]);
    });

    it("files spaces of unknown types under the fallback type, built in when missing", () => {
        const spaces = [space("s1", "Loose", "space_type_gone"), space("s2", "Desk", "space_type_work")];
        expect(names(groupSpaces({ spaces, spaceTypes: types }))).toEqual([
            ["Work", ["Desk"]],
            ["Other", ["Loose"]],
        ]);
        const withoutOther = types.filter((type) => type.id !== "space_type_other");
        const groups = groupSpaces({ spaces, spaceTypes: withoutOther });
        expect(names(groups)).toEqual([
            ["Work", ["Desk"]],
            ["Other", ["Loose"]],
        ]);
        expect(groups[1]?.spaceType).toMatchObject({ id: "space_type_other", sortOrder: 70, isSystem: true });
        expect(names(groupSpaces({ spaces, spaceTypes: types, restrictToSpaceTypeId: "space_type_work" }))).toEqual([
            ["Work", ["Desk"]],
        ]);
        expect(names(groupSpaces({ spaces, spaceTypes: types, restrictToSpaceTypeId: "space_type_other" }))).toEqual([
            ["Other", ["Loose"]],
        ]);
    });

    it("finds the first active space in group order and the slot of a pin", () => {
        const spaces = [
            space("s1", "Old", "space_type_home", { status: "archived" }),
            space("s2", "Zed", "space_type_work"),
        ];
        expect(firstSearchedSpace(groupSpaces({ spaces, spaceTypes: types }))?.id).toBe("s2");
        expect(firstSearchedSpace(groupSpaces({ spaces, spaceTypes: types, query: "nothing" }))).toBeNull();
        expect(pinSlotOf([null, "s2"], "s2")).toBe(2);
        expect(pinSlotOf([null, "s2"], "s1")).toBeNull();
    });
});

describe("spaceForShortcut", () => {
    const active = [space("a", "A"), space("b", "B"), space("c", "C")];
    const pins = [null, "b", "gone", null, null, null, null, null, null];
    const key = (key: string, mods: Partial<ShortcutKey> = {}): ShortcutKey => ({
        key,
        ctrlKey: false,
        metaKey: false,
        altKey: false,
        shiftKey: false,
        ...mods,
    });
    const context = { isApplePlatform: false, pins, activeSpaces: active, selectedSpaceId: null as string | null };

    it.each([
        ["Ctrl+2 selects slot 2", key("2", { ctrlKey: true }), context, "b"],
        ["an empty slot passes", key("1", { ctrlKey: true }), context, null],
        ["a slot of a missing space passes", key("3", { ctrlKey: true }), context, null],
        ["Shift spoils it", key("2", { ctrlKey: true, shiftKey: true }), context, null],
        ["Cmd with Ctrl spoils it", key("2", { ctrlKey: true, metaKey: true }), context, null],
        ["Alt with a digit is no slot key", key("2", { ctrlKey: true, altKey: true }), context, null],
        ["Cmd on Apple", key("2", { metaKey: true }), { ...context, isApplePlatform: true }, "b"],
        [
            "Ctrl on Apple is not the command key",
            key("2", { ctrlKey: true }),
            { ...context, isApplePlatform: true },
            null,
        ],
        ["digit by key code", { ...key("é", { ctrlKey: true }), code: "Digit2" }, context, "b"],
        ["Right without filter: second", key("ArrowRight", { ctrlKey: true, altKey: true }), context, "b"],
        ["Left without filter: last", key("ArrowLeft", { ctrlKey: true, altKey: true }), context, "c"],
        [
            "Right from the last wraps",
            key("ArrowRight", { ctrlKey: true, altKey: true }),
            { ...context, selectedSpaceId: "c" },
            "a",
        ],
        ["arrow without Alt", key("ArrowRight", { ctrlKey: true }), context, null],
    ])("%s", (_name, event, ctx, expected) => {
        expect(spaceForShortcut(event, ctx)?.id ?? null).toBe(expected);
    });

    it("cycles to the only active space and does nothing without one", () => {
        const right = key("ArrowRight", { ctrlKey: true, altKey: true });
        expect(spaceForShortcut(right, { ...context, activeSpaces: [space("x", "X")] })?.id).toBe("x");
        expect(spaceForShortcut(right, { ...context, activeSpaces: [] })).toBeNull();
    });
});
