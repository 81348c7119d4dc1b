// How the workbench loads its lists when the native side is busy, slow or
// failing: a burst of changes costs a bounded number of reloads, a slow first
// load shows that it is loading, and a failed one says so and can be tried
// again, without ever passing for an empty inbox.
import type { Page, Route } from "playwright-core";
import { describe, expect, it } from "vitest";
import { screenshot, statusLine } from "./support/browser";
import { useBrowserSuite } from "./support/suite";
import type { UiHost } from "./support/uiHost";

const suite = useBrowserSuite();
const BURST = 2000;
// The sanitizer build captures and lists slowly; waits on the native side get this long.
const NATIVE_MS = 120_000;

/** Holds or fails the page's `list_items` calls on their way to the host. */
async function steerLists(page: Page, host: UiHost) {
    let mode: "pass" | "hold" | "fail" = "pass";
    const held: Route[] = [];
    await page.route(`${host.base}/invoke`, async (route) => {
        const name = (route.request().postDataJSON() as { name?: string }).name;
        if (name !== "list_items" || mode === "pass") return route.continue();
        if (mode === "fail") {
            return route.fulfill({
                contentType: "application/json",
                body: JSON.stringify({ ok: false, error: "database is locked" }),
            });
        }
        held.push(route);
    });
    return {
        hold: () => (mode = "hold"),
        fail: () => (mode = "fail"),
        pass: async () => {
            mode = "pass";
            for (const route of held.splice(0)) await route.continue();
        },
        heldCount: () => held.length,
    };
}

type Lists = Awaited<ReturnType<typeof steerLists>>;

describe("workbench loads", () => {
    it("serves a burst of 2,000 captures with few reloads, and a reload afterwards draws its first row at once", async () => {
        const host = await suite.startHost();
        const { page } = await suite.open(host);
        await page.getByRole("button", { name: "Inbox 0" }).waitFor();

        for (let n = 0; n < BURST; n += 1) {
            await host.invoke("capture_item", { body: `Burst ${n}`, queueId: null, spaceId: null, source: "cli" });
        }
        await page.getByRole("button", { name: `Inbox ${BURST}` }).waitFor({ timeout: NATIVE_MS });

        const beforeReload = await host.allCalls();
        const loggedBeforeReload = beforeReload.length;
        const oldPage = beforeReload.filter((call) => call.window === "main").at(-1)?.page;
        expect(oldPage, "the old page's load").toBeDefined();
        const reloaded = Date.now();
        await page.reload();
        // A minute is only the backstop of a machine loaded many times over; the
        // lists below show whether the reload had to wait behind stale work.
        await page.locator(".item-list .item-row").first().waitFor();
        const firstRowMs = Date.now() - reloaded;

        // The host answers in arrival order, so once the new page has its row
        // every call of the old page has been answered and logged. Each call
        // names its page load: the loads' calls travel on parallel connections
        // and can be logged interleaved.
        const calls = await host.allCalls();
        const listsOf = (load: string | undefined, from = 0) =>
            calls
                .slice(from)
                .filter((call) => call.page === load && call.window === "main" && call.name === "list_items").length;
        const lastCapture = calls.map((call) => call.name).lastIndexOf("capture_item");
        const newPage = calls.find(
            (call, at) => at >= loggedBeforeReload && call.window === "main" && call.page !== oldPage,
        )?.page;
        expect(newPage, "the new page's load").toBeDefined();
        const lists = calls.filter((call) => call.window === "main" && call.name === "list_items").length;
        console.info(`burst of ${BURST}: ${lists} lists; first row ${firstRowMs} ms after the reload`);
        // One reload is five lists. The page used to fall behind by a reload
        // per capture, leaving the host a queue of lists to work through long
        // after the burst; now a burst costs at most the reload in flight and
        // one more after it (a third at most when the last events arrive
        // while that one runs).
        expect(listsOf(oldPage, lastCapture + 1), "lists after the burst").toBeLessThanOrEqual(3 * 5);
        // The new page's lists waited behind at most the old page's last two
        // reloads (the one in flight when it went, and one its last events
        // may still have asked for), and its first display's five lists are
        // all it asked for: no reload of its own was queued behind them.
        expect(listsOf(oldPage, loggedBeforeReload), "lists of the old page after the reload").toBeLessThanOrEqual(
            2 * 5,
        );
        // Its row may be drawn before the last of those five is answered.
        const newPageLists = async () =>
            (await host.allCalls()).filter(
                (call) => call.page === newPage && call.window === "main" && call.name === "list_items",
            ).length;
        await expect.poll(newPageLists, { timeout: NATIVE_MS }).toBeGreaterThanOrEqual(5);
        expect(await newPageLists(), "lists of the new page").toBe(5);
    }, 600_000);

    it("shows a slow first load as loading, then the lists", async () => {
        const host = await suite.startHost();
        await host.invoke("capture_item", { body: "Waiting to be seen", queueId: null, spaceId: null, source: "cli" });
        let lists!: Lists;
        const { page } = await suite.open(host, {
            beforeLoad: async (page) => {
                lists = await steerLists(page, host);
                lists.hold();
            },
        });
        await expect.poll(() => lists.heldCount()).toBeGreaterThanOrEqual(5);
        await page.getByText("Loading captures...").waitFor();
        expect(await page.getByText("This queue is clear.").count()).toBe(0);
        expect(await page.getByText("Queue cleared").count()).toBe(0);
        expect(await page.getByRole("button", { name: "Inbox", exact: true }).isVisible()).toBe(true);
        await screenshot(page, "workbench-loading", {
            shows: [page.getByText("Loading captures..."), page.getByRole("heading", { name: "Loading captures" })],
        });

        await lists.pass();
        await page.locator(".item-row", { hasText: "Waiting to be seen" }).waitFor();
        expect(await page.getByRole("button", { name: "Inbox 1" }).isVisible()).toBe(true);
    });

    it("shows a failed load on the status line, keeps what it had, and tries again on request", async () => {
        const host = await suite.startHost();
        await host.invoke("capture_item", {
            body: "Kept through a failure",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        let lists!: Lists;
        const { page } = await suite.open(host, {
            beforeLoad: async (page) => {
                lists = await steerLists(page, host);
                lists.fail();
            },
        });

        // A failed first load: no false empty queue, the failure marked on the status line, a way to try again.
        await page.getByText("Captures could not be loaded.").waitFor();
        expect(await page.getByText("This queue is clear.").count()).toBe(0);
        expect(await page.getByText("Queue cleared").count()).toBe(0);
        const status = page.getByRole("status", { name: "Status" });
        await expect.poll(() => statusLine(page).innerText()).toBe("database is locked");
        expect(await status.getAttribute("class")).toContain("failure");
        expect(await status.locator("svg").count()).toBe(1);
        await screenshot(page, "workbench-load-failed", {
            shows: [
                page.getByText("Captures could not be loaded."),
                page.getByRole("button", { name: "Try again" }),
                statusLine(page),
                status.getByRole("img", { name: "Failure" }),
            ],
        });

        await lists.pass();
        await page.getByRole("button", { name: "Try again" }).click();
        await page.locator(".item-row", { hasText: "Kept through a failure" }).waitFor();
        expect(await page.getByRole("button", { name: "Inbox 1" }).isVisible()).toBe(true);

        // A later failure keeps the rows and counts already shown.
        lists.fail();
        await host.invoke("capture_item", { body: "Second", queueId: null, spaceId: null, source: "cli" });
        await expect.poll(() => statusLine(page).innerText()).toBe("database is locked");
        expect(await page.getByRole("button", { name: "Inbox 1" }).isVisible()).toBe(true);
        expect(await page.locator(".item-row", { hasText: "Kept through a failure" }).isVisible()).toBe(true);
        expect(await page.getByText("This queue is clear.").count()).toBe(0);
    });
});
