import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { commands } from "./commands";
import { createDesktopApi } from "./desktopApi";
import { withFirstDisplayRequests } from "./firstDisplay";
import { RendererLog } from "./rendererLog";
import { installFakeNative, type FakeNative } from "./testing";

describe("first display requests", () => {
    let native: FakeNative;
    let uninstall: () => void;
    beforeEach(() => ({ native, uninstall } = installFakeNative()));
    afterEach(() => uninstall());
    const api = () =>
        createDesktopApi({
            commands,
            log: new RendererLog(null),
            readClipboardImage: () => Promise.reject("clipboard is empty"),
            assetUrlPrefix: () => native.assetUrlPrefix,
        });
    const sent = () => native.calls.map((call) => `${call.name} ${JSON.stringify(call.args)}`);

    it("sends the first display's calls in its order before anyone asks", () => {
        withFirstDisplayRequests(api());
        expect(sent()).toEqual([
            "get_quick_capture_shortcut_status {}",
            "get_app_version {}",
            ...["inbox", "questions", "starred", "trash", "inbox"].map(
                (view) => `list_items {"view":"${view}","spaceId":null}`,
            ),
            'list_spaces {"includeArchived":true}',
            'list_space_types {"includeArchived":true}',
            "get_capture_preferences {}",
            "sync_status {}",
        ]);
    });

    it("hands each answer out once, to a call with the same arguments, then asks again", async () => {
        let round = 0;
        native.answers.set("list_items", (args) => [`${args.view} ${(round += 1)}`]);
        const first = withFirstDisplayRequests(api());
        const before = native.calls.length;
        expect(await first.api.listItems("inbox", null)).toEqual(["inbox 1"]);
        expect(await first.api.listItems("inbox", null)).toEqual(["inbox 5"]);
        expect(native.calls.length).toBe(before);
        // Not among the first calls: sent as it comes.
        expect(await first.api.listItems("inbox", "space_work")).toEqual(["inbox 6"]);
        expect(await first.api.listItems("inbox", null)).toEqual(["inbox 7"]);
        expect(native.calls.length).toBe(before + 2);
    });

    it("drops what the first display did not take once it is over", async () => {
        native.answers.set("sync_status", () => ({ state: "synced" }));
        const first = withFirstDisplayRequests(api());
        first.finish();
        const before = native.calls.length;
        await first.api.syncStatus();
        expect(native.calls.length).toBe(before + 1);
    });

    it("passes a failed first call to the block that takes it", async () => {
        native.failures.set("list_spaces", "store is busy");
        const first = withFirstDisplayRequests(api());
        await new Promise((resolve) => setTimeout(resolve, 0));
        await expect(first.api.listSpaces(true)).rejects.toBe("store is busy");
    });
});
