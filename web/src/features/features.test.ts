import { describe, expect, it } from "vitest";
import { item, space } from "../ui/testing";
import { nextAfterDelete, nextAfterUnstar } from "./current-item/nextItem";
import { moveItemId } from "./queue/reorder";
import { assignPinSlot, normaliseCapturePreferences } from "../ui/capturePreferences";
import {
    initialNavigationState,
    navigationReducer,
    type NavigationAction,
    type NavigationState,
} from "../state/navigation";
import { loadQueues, pickCurrentItem } from "../state/queueLoading";

describe("workbench navigation", () => {
    const run = (actions: NavigationAction[], from: NavigationState = initialNavigationState()) =>
        actions.reduce(navigationReducer, from);

    it("starts in the inbox without filters", () => {
        expect(initialNavigationState()).toEqual({
            activeDestination: "inbox",
            selectedView: "inbox",
            selectedSpaceId: null,
            selectedSpaceTypeId: null,
            settingsReturnDestination: "inbox",
            systemMenuOpen: false,
        });
        expect(initialNavigationState("insights")).toMatchObject({
            selectedView: "inbox",
            settingsReturnDestination: "inbox",
        });
    });

    it.each<[string, NavigationAction[], Partial<NavigationState>]>([
        [
            "settings from insights return to insights",
            [
                { type: "selectQueue", queueId: "trash" },
                { type: "selectInsights" },
                { type: "openSettings" },
                { type: "closeSettings" },
            ],
            { activeDestination: "insights", selectedView: "trash" },
        ],
        [
            "opening settings twice keeps the return",
            [
                { type: "selectQueue", queueId: "questions" },
                { type: "openSettings" },
                { type: "openSettings" },
                { type: "closeSettings" },
            ],
            { activeDestination: "questions", selectedView: "questions" },
        ],
        [
            "destinations close the system menu",
            [{ type: "toggleSystemMenu" }, { type: "selectQueue", queueId: "starred" }],
            { systemMenuOpen: false, activeDestination: "starred" },
        ],
        [
            "a created space sets both filters",
            [{ type: "selectCreatedSpace", spaceId: "s", spaceTypeId: "t" }],
            { selectedSpaceId: "s", selectedSpaceTypeId: "t" },
        ],
        [
            "a space filter drops the type filter",
            [
                { type: "selectSpaceTypeFilter", spaceTypeId: "t" },
                { type: "selectSpaceFilter", spaceId: "s" },
            ],
            { selectedSpaceId: "s", selectedSpaceTypeId: null },
        ],
        [
            "a null space filter keeps the type filter",
            [
                { type: "selectSpaceTypeFilter", spaceTypeId: "t" },
                { type: "selectSpaceFilter", spaceId: null },
            ],
            { selectedSpaceId: null, selectedSpaceTypeId: "t" },
        ],
        [
            "a type filter drops the space filter",
            [
                { type: "selectSpaceFilter", spaceId: "s" },
                { type: "selectSpaceTypeFilter", spaceTypeId: "t" },
            ],
            { selectedSpaceId: null, selectedSpaceTypeId: "t" },
        ],
        [
            "unavailable filters are dropped one by one",
            [
                { type: "selectCreatedSpace", spaceId: "s", spaceTypeId: "t" },
                { type: "clearUnavailableFilters", activeSpaceIds: ["x"], activeSpaceTypeIds: ["t"] },
            ],
            { selectedSpaceId: null, selectedSpaceTypeId: "t" },
        ],
        [
            "clearing the selected space only when it matches",
            [
                { type: "selectSpaceFilter", spaceId: "s" },
                { type: "clearSelectedSpaceIf", spaceId: "other" },
            ],
            { selectedSpaceId: "s" },
        ],
        [
            "a backup import returns to the inbox",
            [
                { type: "selectCreatedSpace", spaceId: "s", spaceTypeId: "t" },
                { type: "selectInsights" },
                { type: "openSettings" },
                { type: "resetAfterBackupImport" },
            ],
            {
                activeDestination: "inbox",
                selectedView: "inbox",
                settingsReturnDestination: "inbox",
                selectedSpaceId: null,
                selectedSpaceTypeId: null,
            },
        ],
        [
            "a search result switches to its queue",
            [
                { type: "selectQueue", queueId: "trash" },
                { type: "openSearchResult", queueId: "questions" },
            ],
            { activeDestination: "questions", selectedView: "questions" },
        ],
    ])("%s", (_name, actions, expected) => {
        expect(run(actions)).toMatchObject(expected);
    });
});

describe("loadQueues", () => {
    const spaces = [
        space("s_work", "Work", "t_work"),
        space("s_old", "Old", "t_work", { status: "archived" }),
        space("s_home", "Home", "t_home"),
    ];
    const lists: Record<string, ConsumableItem[]> = {
        inbox: [item("i1", { spaceId: "s_work" }), item("i2", { spaceId: "s_home" }), item("i3", { spaceId: "s_old" })],
        questions: [item("q1", { spaceId: "s_work", queueId: "questions" })],
        starred: [item("i1", { spaceId: "s_work" })],
        trash: [item("d1", { spaceId: "s_home", status: "deleted" })],
    };

    function recorder() {
        const calls: [string, string | null][] = [];
        const listItems = async (view: string, spaceId: string | null) => {
            calls.push([view, spaceId]);
            return lists[view] ?? [];
        };
        return { calls, listItems };
    }

    it("applies the type filter to the lists and counts", async () => {
        const { calls, listItems } = recorder();
        const result = await loadQueues(listItems, {
            view: "inbox",
            spaceId: null,
            spaceTypeId: "t_work",
            spaces: () => spaces,
        });
        expect(calls).toEqual([
            ["inbox", null],
            ["questions", null],
            ["starred", null],
            ["trash", null],
            ["inbox", null],
        ]);
        expect(result.items.map((i) => i.id)).toEqual(["i1"]);
        expect(result.counts).toEqual({ inbox: 1, questions: 1, starred: 1, trash: 0 });
        expect(result.wholeProfileCounts).toEqual({ inbox: 3, questions: 1, starred: 0, trash: 1 });
    });

    it("lets a space filter override the type filter and loads whole-profile lists beside it", async () => {
        const { calls, listItems } = recorder();
        const result = await loadQueues(listItems, {
            view: "trash",
            spaceId: "s_home",
            spaceTypeId: "t_work",
            spaces: () => spaces,
        });
        expect(calls).toEqual([
            ["inbox", "s_home"],
            ["questions", "s_home"],
            ["starred", "s_home"],
            ["trash", "s_home"],
            ["trash", "s_home"],
            ["inbox", null],
            ["questions", null],
            ["trash", null],
        ]);
        expect(result.items.map((i) => i.id)).toEqual(["d1"]);
        expect(result.counts.inbox).toBe(3);
    });

    it("fails as a whole when one list fails", async () => {
        const failing = async (view: string) => (view === "starred" ? Promise.reject("list failed") : []);
        await expect(
            loadQueues(failing, { view: "inbox", spaceId: "s", spaceTypeId: null, spaces: () => [] }),
        ).rejects.toBe("list failed");
    });

    it("picks the preferred item, else the first, else none", () => {
        const items = [item("a"), item("b")];
        expect(pickCurrentItem(items, "b")?.id).toBe("b");
        expect(pickCurrentItem(items, "gone")?.id).toBe("a");
        expect(pickCurrentItem(items, null)?.id).toBe("a");
        expect(pickCurrentItem([], "a")).toBeNull();
    });
});

describe("capture preferences and pins", () => {
    it("normalises to a last space and exactly nine slots", () => {
        expect(
            normaliseCapturePreferences({ defaultMode: "screen", lastSpaceId: null, pinnedSpaceIds: ["a", null, "b"] }),
        ).toEqual({
            defaultMode: "screen",
            lastSpaceId: "space_general",
            pinnedSpaceIds: ["a", null, "b", null, null, null, null, null, null],
        });
        const long = Array.from({ length: 12 }, (_u, i) => `s${i}`);
        expect(
            normaliseCapturePreferences({ defaultMode: "area", lastSpaceId: "x", pinnedSpaceIds: long }).pinnedSpaceIds,
        ).toEqual(long.slice(0, 9));
    });

    it.each<[string, (string | null)[], number, string | null, (string | null)[]]>([
        [
            "moving a pin empties its old slot",
            [null, "a", null],
            4,
            "a",
            [null, null, null, null, "a", null, null, null, null],
        ],
        ["replacing a slot", ["a", "b"], 0, "b", ["b", null, null, null, null, null, null, null, null]],
        ["clearing a slot", ["a", "b"], 1, null, ["a", null, null, null, null, null, null, null, null]],
    ])("%s", (_name, pins, index, spaceId, expected) => {
        expect(assignPinSlot(pins, index, spaceId)).toEqual(expected);
    });
});

describe("list moves", () => {
    it.each<[string, string, string | null, string[] | null]>([
        ["down", "a", "c", ["b", "c", "a", "d"]],
        ["up", "d", "b", ["a", "d", "b", "c"]],
        ["onto itself", "b", "b", null],
        ["no target", "b", null, null],
        ["unknown id", "x", "a", null],
    ])("%s", (_name, dragged, target, expected) => {
        expect(moveItemId(["a", "b", "c", "d"], dragged, target)).toEqual(expected);
    });

    it("chooses the next item after a delete and after an unstar", () => {
        const items = [item("a"), item("b"), item("c")];
        expect(nextAfterDelete(items, "b")?.id).toBe("c");
        expect(nextAfterDelete(items, "c")?.id).toBe("a");
        expect(nextAfterDelete([item("a")], "a")).toBeNull();
        expect(nextAfterUnstar(items, "b")?.id).toBe("c");
        expect(nextAfterUnstar(items, "c")?.id).toBe("b");
        expect(nextAfterUnstar([item("a")], "a")).toBeNull();
    });
});
