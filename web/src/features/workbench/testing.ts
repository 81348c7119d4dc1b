// A little store behind the fake host for the workbench's DOM tests.

import { act } from "@testing-library/react";
import type { FakeNative } from "../../bridge/testing";
import { space, spaceType } from "../../ui/testing";

/** A little store behind the fake host: enough for the workbench's flows. */
export function seedStore(native: FakeNative, items: ConsumableItem[]) {
    const store = {
        items,
        spaces: [
            space("space_general", "General", "space_type_other", { isSystem: true }),
            space("space_work", "Work", "space_type_work"),
        ],
        spaceTypes: [
            spaceType("space_type_work", "Work", 10),
            spaceType("space_type_other", "Other", 70, { isSystem: true }),
        ],
        preferences: {
            defaultMode: "area",
            lastSpaceId: null,
            pinnedSpaceIds: [null, "space_work"],
        } as CapturePreferences,
    };
    const inView = (view: string, spaceId: unknown) =>
        store.items.filter((it) => {
            if (typeof spaceId === "string" && it.spaceId !== spaceId) return false;
            if (view === "trash") return it.status === "deleted";
            if (it.status === "deleted") return false;
            return view === "starred" ? it.starredAt !== null : it.queueId === view;
        });
    const change = (id: unknown, patch: Partial<ConsumableItem>) => {
        const found = store.items.find((it) => it.id === id);
        if (found === undefined) throw "item not found";
        Object.assign(found, patch);
        return { ...found };
    };
    native.answers.set("list_items", (a) => inView(String(a.view), a.spaceId));
    native.answers.set("list_spaces", () => store.spaces);
    native.answers.set("list_space_types", () => store.spaceTypes);
    native.answers.set("get_capture_preferences", () => store.preferences);
    native.answers.set("set_capture_preferences", (a) => (store.preferences = a.preferences as CapturePreferences));
    native.answers.set("sync_status", () => ({ state: "signed_out", message: "Cloud Sync is off" }));
    native.answers.set("get_app_version", () => ({ appName: "Marlinde Test" }));
    native.answers.set("delete_item", (a) => change(a.itemId, { status: "deleted" }));
    native.answers.set("set_item_starred", (a) =>
        change(a.itemId, { starredAt: a.starred ? "2026-02-01T00:00:00+00:00" : null }),
    );
    return store;
}

export const settle = () =>
    act(async () => {
        for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    });
