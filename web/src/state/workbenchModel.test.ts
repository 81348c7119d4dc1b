import { describe, expect, it } from "vitest";
import { item } from "../ui/testing";
import { initialWorkbenchModel, workbenchModelReducer, type ModelAction, type WorkbenchModel } from "./workbenchModel";

const run = (model: WorkbenchModel, ...actions: ModelAction[]) => actions.reduce(workbenchModelReducer, model);

describe("workbench model", () => {
    const a = item("a");
    const b = item("b");
    const editingA = run(
        initialWorkbenchModel(),
        { type: "chooseCurrentItem", item: a },
        { type: "startEdit", itemId: "a", body: "draft" },
    );

    it.each<[string, "stays open" | "ends", ModelAction]>([
        ["another current item", "ends", { type: "chooseCurrentItem", item: b }],
        ["the same row chosen again", "ends", { type: "chooseCurrentItem", item: a }],
        ["another view", "ends", { type: "selectQueue", queueId: "questions" }],
        ["a backup import", "ends", { type: "resetAfterBackupImport" }],
        [
            "a command's answer for the item",
            "stays open",
            { type: "itemUpdated", item: { ...a, body: "new" }, replaceInList: true },
        ],
        ["a Space filter", "stays open", { type: "selectSpaceFilter", spaceId: "space_work" }],
        ["a status text", "stays open", { type: "setStatus", text: "Ready", tone: "info" }],
    ])("after %s the body editor %s", (_what, outcome, action) => {
        const next = run(editingA, action);
        const stays = outcome === "stays open";
        expect(next.editing.itemId).toBe(stays ? "a" : null);
        expect(next.editing.body).toBe(stays ? "draft" : "");
    });

    it("keeps at most one Space picker open, and each closes with its search text emptied", () => {
        let model = run(
            initialWorkbenchModel(),
            { type: "toggleFilterPicker" },
            { type: "setFilterSearch", text: "wo" },
        );
        expect(model.pickers).toEqual({ filterOpen: true, filterSearch: "wo", itemOpen: false, itemSearch: "" });
        model = run(model, { type: "toggleItemPicker" }, { type: "setItemSearch", text: "ge" });
        expect(model.pickers).toEqual({ filterOpen: false, filterSearch: "", itemOpen: true, itemSearch: "ge" });
        // Choosing a row closes the item picker but leaves its text for the next opening to clear.
        expect(run(model, { type: "chooseCurrentItem", item: b }).pickers).toEqual({
            filterOpen: false,
            filterSearch: "",
            itemOpen: false,
            itemSearch: "ge",
        });
        expect(run(model, { type: "startEdit", itemId: "a", body: "" }).pickers.itemOpen).toBe(false);
        expect(run(model, { type: "closePickers" }).pickers).toEqual(initialWorkbenchModel().pickers);
    });

    it("puts a command's answer in place of the listed item only when asked, and makes it current", () => {
        const listed = run(initialWorkbenchModel(), { type: "setItems", items: [a, b] });
        const moved = { ...b, spaceName: "Work" };
        expect(run(listed, { type: "itemUpdated", item: moved, replaceInList: true }).queue.items).toEqual([a, moved]);
        const kept = run(listed, { type: "itemUpdated", item: moved, replaceInList: false });
        expect(kept.queue.items).toEqual([a, b]);
        expect(kept.currentItem).toBe(moved);
    });

    it("hands back the same model for an action that changes nothing", () => {
        const model = initialWorkbenchModel();
        expect(
            run(
                model,
                { type: "clearSelectedSpaceIf", spaceId: "x" },
                { type: "clearSelectedSpaceTypeIf", spaceTypeId: "y" },
            ),
        ).toBe(model);
    });
});
