// The System menu and the Settings panels against real services on loopback:
// a Cloud Sync sign-in through the test backend with the test as the browser,
// passes started from the panel, a backup export and import through the host's
// dialogs, update checks against a local feed, and feedback to a local endpoint.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { statusLine } from "./support/browser";
import { startLocalServer, startSyncBackend } from "./support/servers";
import { useBrowserSuite } from "./support/suite";

const suite = useBrowserSuite();

async function openSettings(page: Page) {
    await page.getByRole("button", { name: /^System (menu, no alerts|\d+ alerts?)$/ }).click();
    await page.getByRole("region", { name: "System summary" }).getByRole("button", { name: "Open Settings" }).click();
    await page.getByRole("region", { name: "System settings" }).waitFor();
}

function card(page: Page, name: string) {
    const region = page.getByRole("region", { name });
    return {
        region,
        state: () => region.locator(".settings-card-state").innerText(),
        message: () => region.locator(".settings-card-message").innerText(),
        button: (label: string) => region.getByRole("button", { name: label, exact: true }),
    };
}

describe("Cloud Sync", () => {
    it("signs in through the browser, enables sync, runs passes, pauses, resumes and signs out", async () => {
        expect(process.env.DBUS_SESSION_BUS_ADDRESS, "run inside tests/support/with_keyring").toBeTruthy();
        const backend = await startSyncBackend();
        suite.onCleanup(() => backend.stop());
        await backend.control("POST", "/users", {
            email: "reader@example.test",
            password: "correct horse",
            confirmed: true,
        });
        const host = await suite.startHost({ env: backend.env });
        await host.invoke("capture_item", {
            body: "Synced before sign-in",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        const { page } = await suite.open(host);
        const status = () => statusLine(page).innerText();
        await openSettings(page);
        const sync = card(page, "Cloud Sync");
        await expect.poll(sync.state).toBe("Signed out");

        await sync.button("Open browser to sign in").click();
        await expect.poll(status).toBe("Cloud Sync browser sign-in opened");
        expect(await host.argsOf("sync_begin_browser_auth")).toEqual([{}]);
        await expect.poll(() => host.opened()).toHaveLength(1);
        const [startUrl] = await host.opened();
        expect(startUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+\//);

        // The test is the system browser on the loopback sign-in page.
        const browserTab = await page.context().newPage();
        try {
            await browserTab.goto(startUrl!);
            await browserTab.getByLabel("Email").fill("reader@example.test");
            await browserTab.getByLabel("Password", { exact: true }).fill("correct horse");
            // The Login tab and the submit button share the name; the form is sent by the latter.
            await browserTab.locator("button[type=submit]", { hasText: "Login" }).click();
            await browserTab.getByText("Cloud Sync sign-in complete").waitFor();
        } finally {
            await browserTab.close();
        }
        // The listener's status event reaches the panel and the status line.
        await expect.poll(sync.state).toBe("Signed in · off");
        expect(await sync.message()).not.toBe("");

        await sync.button("Enable sync").click();
        await expect.poll(sync.state).toBe("Synced");
        // The pass's own status event follows the command's answer onto the status line.
        await expect.poll(status).toBe("Synced");
        expect(await sync.message()).toBe("Synced");
        expect(await host.argsOf("sync_enable")).toEqual([{}]);
        const vault = async () =>
            (await backend.control("GET", "/vault?email=reader%40example.test")) as { events?: unknown[] };
        await expect.poll(async () => JSON.stringify(await vault())).toContain("Synced before sign-in");

        // A local change is pending until the next pass; Sync now sends it.
        await host.invoke("capture_item", {
            body: "Captured while signed in",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        await expect.poll(sync.state).toBe("1 pending");
        await page.getByRole("button", { name: /^System/ }).click();
        const summary = page.getByRole("region", { name: "System summary" });
        expect(await summary.innerText()).toMatch(/Cloud Sync\s*1 pending/);
        await page.keyboard.press("Escape");
        await sync.button("Sync now").click();
        await expect.poll(sync.state).toBe("Synced");
        // The pass's own status event follows the command's answer onto the status line.
        await expect.poll(status).toBe("Synced");
        expect(await sync.message()).toBe("Synced");
        await expect.poll(async () => JSON.stringify(await vault())).toContain("Captured while signed in");

        // The backend refuses the next push: the pass fails in the panel and the menu, and the one after recovers.
        await host.invoke("capture_item", {
            body: "Held back by the backend",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        await expect.poll(sync.state).toBe("1 pending");
        await backend.control("POST", "/faults", {
            kind: "status",
            route: "sync-push",
            status: 503,
            body: "maintenance",
            times: 5,
        });
        await sync.button("Sync now").click();
        await expect.poll(sync.state).toBe("Sync failed");
        const unavailable = "Cloud Sync is temporarily unavailable. Automatic sync will retry.";
        await expect.poll(status).toBe(unavailable);
        expect(await sync.message()).toBe(unavailable);
        expect(await sync.region.locator(".settings-card-note").innerText()).toBe("1 pending");
        expect(await page.getByRole("region", { name: "System alert" }).innerText()).toMatch(
            /^Sync attention\s+Sync failed · 1 pending\s+Open Settings$/,
        );
        expect(await page.getByRole("button", { name: "System 1 alert" }).isVisible()).toBe(true);
        await backend.control("DELETE", "/faults");
        await sync.button("Sync now").click();
        await expect.poll(sync.state).toBe("Synced");
        await expect.poll(async () => JSON.stringify(await vault())).toContain("Held back by the backend");

        await sync.button("Pause").click();
        await expect.poll(status).toBe("Cloud Sync paused");
        await expect.poll(sync.state).toBe("Paused");
        await sync.button("Resume").click();
        await expect.poll(status).toBe("Cloud Sync resumed");
        await sync.button("Sign out").click();
        await expect.poll(status).toBe("Signed out of Cloud Sync");
        await expect.poll(sync.state).toBe("Signed out");
        expect(
            (await host.calls())
                .map((call) => call.name)
                .filter((name) => name.startsWith("sync_") && name !== "sync_status"),
        ).toEqual([
            "sync_begin_browser_auth",
            "sync_enable",
            "sync_run_once",
            "sync_run_once",
            "sync_run_once",
            "sync_pause",
            "sync_resume",
            "sync_sign_out",
        ]);
    });
});

describe("Backups", () => {
    it("exports, inspects and imports through the dialogs, and reloads the whole workbench after the import", async () => {
        const host = await suite.startHost();
        const archive = `${host.dir}/export.marlinde.zip`;
        const kept = await host.invoke<{ id: string }>("capture_item", {
            body: "Worth keeping",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        await host.invoke("capture_item", { body: "? Still open", queueId: null, spaceId: null, source: "cli" });
        const { page } = await suite.open(host);
        const status = () => statusLine(page).innerText();
        await openSettings(page);
        const backups = card(page, "Backups");
        expect(await backups.state()).toBe("Local archive");

        await host.answerNextDialog({ paths: [archive] });
        await backups.button("Export backup").click();
        await expect.poll(status).toBe("Exported backup (2 captures, 1 Space)");
        expect(await host.argsOf("export_backup")).toEqual([{ outputPath: archive }]);
        const [saveDialog] = await host.dialogs();
        expect(saveDialog?.kind).toBe("save");
        expect(saveDialog?.proposedName).toMatch(/\.marlinde\.zip$/);

        // Cancelling the open dialog leaves nothing pending.
        await backups.button("Import backup").click();
        await expect.poll(status).toBe("Backup import canceled");
        expect(await backups.state()).toBe("Local archive");

        // Changes after the export, then the import takes them back.
        await host.invoke("delete_item", { itemId: kept.id });
        await host.invoke("capture_item", {
            body: "Made after the export",
            queueId: null,
            spaceId: null,
            source: "cli",
        });
        await page.getByRole("button", { name: "Back", exact: true }).click();
        await page.getByRole("button", { name: "Questions 1" }).click();
        await openSettings(page);
        await host.answerNextDialog({ paths: [archive] });
        await backups.button("Import backup").click();
        await expect.poll(status).toBe("Backup ready (2 captures, 1 Space)");
        expect(await host.argsOf("inspect_backup")).toEqual([{ inputPath: archive }]);
        expect(await backups.state()).toBe("Ready to import");
        expect(await backups.region.getByText("Replaces local data and disconnects Cloud Sync.").isVisible()).toBe(
            true,
        );
        const alert = page.getByRole("region", { name: "System alert" });
        expect(await alert.innerText()).toMatch(/Backup ready\s*Backup import is ready and waiting for confirmation\./);
        expect(await page.getByRole("button", { name: "System 1 alert" }).isVisible()).toBe(true);

        await backups.button("Replace local data").click();
        await expect.poll(status).toBe("Imported backup; Cloud Sync disconnected");
        expect(await host.argsOf("import_backup")).toEqual([{ inputPath: archive, confirmReplace: true }]);
        // Back in the inbox, without filters, with the archive's items.
        await expect
            .poll(() => page.getByRole("button", { name: "Inbox 1" }).getAttribute("class"))
            .toContain("selected");
        expect(await page.getByRole("button", { name: "Trash 0" }).isVisible()).toBe(true);
        await expect.poll(() => page.locator(".item-list .item-row-body").allInnerTexts()).toEqual(["Worth keeping"]);
        expect(await page.getByRole("button", { name: "System menu, no alerts" }).isVisible()).toBe(true);

        // A file that is no backup is refused with the native message.
        const bogus = `${host.dir}/bogus.marlinde.zip`;
        await import("node:fs").then((fs) => fs.writeFileSync(bogus, "not a zip"));
        await openSettings(page);
        await host.answerNextDialog({ paths: [bogus] });
        await backups.button("Import backup").click();
        await expect.poll(status).toBe("open backup zip");
        expect(await backups.state()).toBe("Local archive");
    });
});

describe("Updates", () => {
    const feedPath = "/stable/latest.json";
    const feed = (version: string, base: string, notes?: string) =>
        JSON.stringify({
            version,
            ...(notes === undefined ? {} : { notes }),
            pub_date: "2026-03-01T09:30:00Z",
            platforms: { "linux-x86_64-appimage": { url: `${base}/packages/marlinde.AppImage`, signature: "c2ln" } },
        });

    it("checks once a day by itself, then finds nothing, fails, finds an update, and guards the manual download", async () => {
        const server = await startLocalServer();
        suite.onCleanup(() => server.close());
        server.answer(feedPath, { status: 204 });
        const host = await suite.startHost({ args: ["--update-base", server.base] });
        const { page } = await suite.open(host);
        const status = () => statusLine(page).innerText();
        const checks = async () => (await host.calls()).filter((call) => call.name === "check_for_update").length;

        // The automatic check at start stores its time; a reload within the day does not check again.
        await expect.poll(checks).toBe(1);
        const stored = await page.evaluate(() => localStorage.getItem("marlinde:update-check:stable"));
        expect(Number(stored)).toBeGreaterThan(Date.now() - 60000);
        await page.reload();
        await page.getByRole("button", { name: "Inbox 0" }).waitFor();
        await expect.poll(() => host.argsOf("get_app_version")).toHaveLength(2);
        expect(await checks()).toBe(1);
        expect(server.received.filter((r) => r.path === feedPath)).toHaveLength(1);

        await openSettings(page);
        const updates = card(page, "Marlinde updates");
        expect(await updates.state()).toBe("Version 0.3.0 · stable");
        expect(await updates.region.getByText("Updates check stable/latest.json").isVisible()).toBe(true);

        await updates.button("Check for updates").click();
        await expect.poll(updates.message).toBe("Marlinde is up to date.");

        server.answer(feedPath, { status: 500, body: "broken" });
        await updates.button("Check for updates").click();
        await expect.poll(updates.message).toBe("Update check unavailable.");
        await page.getByRole("button", { name: "System 1 alert" }).waitFor();

        server.answer(feedPath, { status: 200, body: feed("9.9.0", server.base, "Faster <b>search</b>.") });
        await updates.button("Check for updates").click();
        await expect.poll(updates.message).toBe("Update 9.9.0 available");
        expect(await updates.region.locator(".update-notes").textContent()).toBe("Faster <b>search</b>.");
        expect(await updates.region.locator(".update-notes b").count()).toBe(0);
        expect(await page.getByRole("region", { name: "System alert" }).innerText()).toMatch(
            /Update attention\s*Update 9\.9\.0 available/,
        );
        // The host is not the AppImage it would replace: the manual download is offered
        // at once, and no install.
        expect(await updates.region.getByRole("button", { name: "Install update" }).count()).toBe(0);
        const download = updates.button("Download .AppImage");
        await download.click();
        const url = `${server.base}/stable/9.9.0/marlinde_9.9.0_amd64.AppImage`;
        await expect.poll(status).toBe("Opening .AppImage download");
        expect(await updates.message()).toBe("Manual download opened for 9.9.0.");
        expect(await host.argsOf("open_update_download")).toEqual([{ version: "9.9.0", url }]);
        expect(await host.opened()).toEqual([url]);

        // The native side opens only the downloads of that version.
        const refused = await page.evaluate(async () => {
            const native = (
                globalThis as unknown as { marlindeNative: { invoke: (n: string, a: unknown) => Promise<unknown> } }
            ).marlindeNative;
            try {
                await native.invoke("open_update_download", {
                    version: "9.9.0",
                    url: "https://elsewhere.example/marlinde.AppImage",
                });
                return "opened";
            } catch (error) {
                return String(error);
            }
        });
        expect(refused).toBe("manual update download URL is not allowed");
        expect(await host.opened()).toEqual([url]);

        // A stored time older than a day checks again on the next start.
        await page.evaluate(() =>
            localStorage.setItem("marlinde:update-check:stable", String(Date.now() - 25 * 3600 * 1000)),
        );
        await page.reload();
        await expect.poll(checks).toBe(5);
        await page.getByRole("button", { name: "System 1 alert" }).waitFor();
    });
});

describe("Feedback", () => {
    it("sends feedback with diagnostics to the endpoint and shows the receipt; a refusal stays in the dialog", async () => {
        const endpoint = await startLocalServer();
        suite.onCleanup(() => endpoint.close());
        endpoint.answer("/feedback-submit", {
            status: 200,
            body: JSON.stringify({ receiptId: "FB-2041", message: "" }),
        });
        const host = await suite.startHost({ env: { MARLINDE_FEEDBACK_API_BASE_URL: endpoint.base } });
        const { page } = await suite.open(host);
        await openSettings(page);
        await page.getByRole("button", { name: "Send feedback" }).click();
        const dialog = page.getByRole("dialog", { name: "Send feedback" });
        await dialog.getByRole("combobox", { name: "Feedback category" }).selectOption({ label: "Problem" });
        await dialog.getByRole("textbox", { name: "Feedback message" }).fill("  Search misses words with accents  ");
        await dialog.getByRole("textbox", { name: "Optional contact" }).fill("me@example.test");
        await dialog.getByRole("checkbox", { name: "Include diagnostics" }).check();
        await dialog.getByText("Diagnostics preview").first().click();
        await expect.poll(() => dialog.getByLabel("Diagnostics preview").innerText()).toContain("appVersion: 0.3.0");
        await dialog.getByRole("button", { name: "Submit feedback" }).click();

        const receipt = "Feedback sent. Reference: FB-2041.";
        await expect.poll(() => statusLine(page).innerText()).toBe(receipt);
        await dialog.waitFor({ state: "hidden" });
        expect(await page.getByRole("region", { name: "Feedback" }).getByText(receipt).isVisible()).toBe(true);
        expect(endpoint.received).toHaveLength(1);
        const [post] = endpoint.received;
        expect(post?.method).toBe("POST");
        expect(post?.headers.authorization).toBeUndefined();
        const sent = JSON.parse(post?.body ?? "{}");
        expect(sent).toMatchObject({
            category: "problem",
            area: "workbench",
            impact: "unknown",
            message: "Search misses words with accents",
            contact: "me@example.test",
            includeDiagnostics: true,
            locale: "en-US",
            timezone: "UTC",
            diagnostics: {
                appVersion: "0.3.0",
                channel: "stable",
                profile: "unknown",
                platform: "linux",
                updateState: "idle",
            },
        });

        // The endpoint refuses: the dialog keeps everything and shows the native message.
        endpoint.answer("/feedback-submit", { status: 503, body: "down for maintenance" });
        await page.getByRole("button", { name: "Send feedback" }).click();
        expect(await dialog.getByRole("combobox", { name: "Feedback category" }).inputValue()).toBe("problem");
        await dialog.getByRole("textbox", { name: "Feedback message" }).fill("Second try");
        await dialog.getByRole("button", { name: "Submit feedback" }).click();
        const error = dialog.getByRole("alert");
        await expect.poll(() => error.innerText()).toMatch(/^feedback endpoint returned 503.*down for maintenance$/);
        expect(await dialog.getByRole("textbox", { name: "Feedback message" }).inputValue()).toBe("Second try");
        await dialog.getByRole("button", { name: "Cancel" }).click();
        await dialog.waitFor({ state: "hidden" });
    });
});
