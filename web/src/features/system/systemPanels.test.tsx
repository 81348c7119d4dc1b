// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createPageBridge } from "../../bridge/page";
import { installFakeNative, type FakeNative } from "../../bridge/testing";
import { availableUpdate, item, shortcutStatus, syncStatus } from "../../ui/testing";
import { seedStore, settle } from "../workbench/testing";
import { Workbench } from "../workbench/Workbench";
import { preloadLazyPanels } from "../workbench/lazyPanels";

const VERSION: AppVersionInfo = {
    version: "0.3.0",
    channel: "stable",
    appName: "Marlinde",
    appIdentifier: "com.marlinde.desktop",
    appSlug: "marlinde",
    updaterEndpoint: "https://updates.example.test/stable/latest.json",
};

const archive: BackupArchiveSummary = {
    formatVersion: 1,
    schemaVersion: 6,
    exportedAt: "2026-03-15T12:00:00+00:00",
    appVersion: "0.3.0",
    spaceCount: 1,
    archivedSpaceCount: 0,
    itemCount: 1,
    deletedItemCount: 2,
    hasSqliteSnapshot: true,
    plaintext: true,
};

describe("System menu and settings panels", () => {
    // The panels load as chunks of their own in the page; here they are ready
    // before the first render, as they are once the first lists have arrived.
    beforeAll(() => preloadLazyPanels());
    let native: FakeNative;
    let uninstall: () => void;
    beforeEach(() => {
        ({ native, uninstall } = installFakeNative());
        localStorage.clear();
        // A check within the day: the automatic check stays out of these flows.
        localStorage.setItem("marlinde:update-check:stable", String(Date.now()));
        seedStore(native, [item("a"), item("b")]);
        native.answers.set("get_app_version", VERSION);
        native.answers.set(
            "get_quick_capture_shortcut_status",
            shortcutStatus({ activeTriggerDescription: "Ctrl+Shift+Space" }),
        );
    });
    afterEach(() => {
        cleanup();
        uninstall();
    });

    const names = () => native.calls.map((call) => call.name);
    const status = () =>
        within(screen.getByRole("banner", { name: "Marlinde window chrome" })).getAllByRole("paragraph")[0]
            ?.textContent;
    const panel = (name: string) => within(screen.getByRole("region", { name }));
    const click = async (element: HTMLElement) => {
        fireEvent.click(element);
        await settle();
    };
    const openSettings = async () => {
        render(<Workbench bridge={createPageBridge()} />);
        await settle();
        await click(screen.getByRole("button", { name: /^System/ }));
        await click(
            within(screen.getByRole("region", { name: "System summary" })).getByRole("button", {
                name: "Open Settings",
            }),
        );
    };

    it("counts what needs attention, summarises it in the menu and closes the menu on Escape only", async () => {
        native.answers.set(
            "sync_status",
            syncStatus({ state: "offline", pendingCount: 3, message: "Cloud Sync is offline" }),
        );
        render(<Workbench bridge={createPageBridge()} />);
        await settle();
        const button = screen.getByRole("button", { name: "System 1 alert" });
        expect(button.className).toContain("attention");
        await click(button);
        const menu = screen.getByRole("region", { name: "System summary" });
        expect(Array.from(menu.querySelectorAll("dt, dd")).map((cell) => cell.textContent)).toEqual([
            "Cloud Sync",
            "Offline",
            "Updates",
            "Not checked",
            "Backups",
            "Local",
            "Shortcut",
            "Bound by Windows global shortcut as: Ctrl+Shift+Space",
        ]);
        const alert = screen.getByRole("region", { name: "System alert" });
        expect(alert.className).toBe("rail-system-alert warning");
        expect(within(alert).getByText("Sync attention")).toBeTruthy();
        expect(within(alert).getByText("Offline \u00b7 3 pending")).toBeTruthy();

        fireEvent.mouseDown(document.body);
        await settle();
        expect(screen.queryByRole("region", { name: "System summary" })).not.toBeNull();
        fireEvent.keyDown(within(menu).getByRole("button", { name: "Open Settings" }), { key: "Escape" });
        await settle();
        expect(screen.queryByRole("region", { name: "System summary" })).toBeNull();

        await click(within(alert).getByRole("button", { name: "Open Settings" }));
        expect(panel("Cloud Sync").getByText("Offline")).toBeTruthy();
        expect(panel("Cloud Sync").getByText("Cloud Sync is offline").className).toContain("warning");
        expect(panel("Cloud Sync").getByText("3 pending")).toBeTruthy();
    });

    it.each<[string, Partial<SyncStatus>, string[]]>([
        ["signed out", { signedIn: false, enabled: false, state: "signed_out" }, ["Open browser to sign in"]],
        ["signed in, off", { enabled: false, state: "disabled" }, ["Enable sync", "Sign out"]],
        ["enabled", { state: "pending", pendingCount: 3 }, ["Sync now", "Pause", "Sign out"]],
        ["paused", { state: "paused" }, ["Sync now", "Resume", "Sign out"]],
    ])("offers the Cloud Sync actions of a %s profile", async (_name, extra, buttons) => {
        native.answers.set("sync_status", syncStatus(extra));
        await openSettings();
        expect(
            panel("Cloud Sync")
                .getAllByRole("button")
                .map((b) => b.textContent),
        ).toEqual(buttons);
    });

    it("runs a Cloud Sync action, shows its answer and reloads the queue, then the Spaces", async () => {
        native.answers.set(
            "sync_status",
            syncStatus({ state: "pending", pendingCount: 3, message: "3 changes waiting" }),
        );
        native.answers.set(
            "sync_run_once",
            syncStatus({ state: "syncing", pendingCount: 3, message: "Cloud Sync is syncing" }),
        );
        await openSettings();
        expect(panel("Cloud Sync").getByText("3 pending")).toBeTruthy();
        const before = native.calls.length;
        await click(panel("Cloud Sync").getByRole("button", { name: "Sync now" }));
        expect(names().slice(before)).toEqual([
            "sync_run_once",
            "list_items",
            "list_items",
            "list_items",
            "list_items",
            "list_items",
            "list_spaces",
            "list_space_types",
            "get_capture_preferences",
        ]);
        expect(status()).toBe("Cloud Sync started");
        expect(panel("Cloud Sync").getByText("Syncing")).toBeTruthy();
        for (const button of panel("Cloud Sync").getAllByRole("button"))
            expect((button as HTMLButtonElement).disabled).toBe(true);

        native.failures.set("sync_pause", "sqlite mutex poisoned");
        native.answers.set("sync_status", syncStatus({ state: "error", message: "Cloud Sync failed: offline" }));
        await act(async () =>
            native.emit("marlinde://sync-status-changed", syncStatus({ state: "pending", pendingCount: 1 })),
        );
        await settle();
        const failedAt = native.calls.length;
        await click(panel("Cloud Sync").getByRole("button", { name: "Pause" }));
        expect(names().slice(failedAt)).toEqual(["sync_pause", "record_renderer_log", "sync_status"]);
        expect(status()).toBe("sqlite mutex poisoned");
        expect(panel("Cloud Sync").getByText("Cloud Sync failed: offline")).toBeTruthy();
    });

    it("keeps a pass's end when its event overtakes the answer that started it", async () => {
        const syncing = syncStatus({ state: "syncing", pendingCount: 1, message: "Cloud Sync is syncing" });
        const failed = syncStatus({
            state: "error",
            pendingCount: 1,
            message: "Cloud Sync is temporarily unavailable. Automatic sync will retry.",
        });
        native.answers.set("sync_status", syncStatus({ state: "pending", pendingCount: 1 }));
        // The host announces the start before it answers; the end can come first too.
        let endsFirst = false;
        native.answers.set("sync_run_once", () => {
            native.emit("marlinde://sync-status-changed", syncing);
            if (endsFirst) {
                native.answers.set("sync_status", failed);
                native.emit("marlinde://sync-status-changed", failed);
            }
            return syncing;
        });
        await openSettings();
        const syncNames = () => names().filter((name) => name.startsWith("sync_"));

        await click(panel("Cloud Sync").getByRole("button", { name: "Sync now" }));
        expect(status()).toBe("Cloud Sync started");
        expect(panel("Cloud Sync").getByText("Syncing")).toBeTruthy();
        expect(syncNames().at(-1)).toBe("sync_run_once");
        native.answers.set("sync_status", syncStatus({ state: "pending", pendingCount: 1 }));
        await act(async () =>
            native.emit("marlinde://sync-status-changed", syncStatus({ state: "pending", pendingCount: 1 })),
        );
        await settle();

        endsFirst = true;
        await click(panel("Cloud Sync").getByRole("button", { name: "Sync now" }));
        expect(panel("Cloud Sync").getByText("Sync failed")).toBeTruthy();
        expect(status()).toBe(failed.message);
        expect(syncNames().slice(-2)).toEqual(["sync_run_once", "sync_status"]);
    });

    it("reads the shortcut's fallback when its status cannot be had, and configures it", async () => {
        native.failures.set("get_quick_capture_shortcut_status", "no shortcut service");
        native.answers.set(
            "configure_quick_capture_shortcut",
            shortcutStatus({ activeTriggerDescription: "Ctrl+Shift+Space" }),
        );
        await openSettings();
        const shortcut = panel("Quick Capture shortcut");
        expect(shortcut.getByText("Preferred shortcut: CTRL+SHIFT+SPACE")).toBeTruthy();
        expect(shortcut.queryByText(/conflict/)).toBeNull();
        await click(shortcut.getByRole("button", { name: "Configure" }));
        expect(status()).toBe("Shortcut settings opened");
        expect(shortcut.getByText("Bound by Windows global shortcut as: Ctrl+Shift+Space")).toBeTruthy();
        expect(
            shortcut.getByText("No system-level conflict found; individual apps may still use this key internally."),
        ).toBeTruthy();
    });

    it("imports a backup in two steps and reloads everything after it", async () => {
        native.answers.set("choose_backup_import_path", "/tmp/profile.marlinde.zip");
        native.answers.set("inspect_backup", archive);
        await openSettings();
        const backups = panel("Backups");
        await click(backups.getByRole("button", { name: "Import backup" }));
        expect(native.calls.find((c) => c.name === "inspect_backup")?.args).toEqual({
            inputPath: "/tmp/profile.marlinde.zip",
        });
        expect(status()).toBe("Backup ready (1 capture, 1 Space, 2 deleted)");
        expect(backups.getByText("Ready to import")).toBeTruthy();
        expect(backups.getByText("Replaces local data and disconnects Cloud Sync.")).toBeTruthy();
        expect(screen.getByRole("button", { name: "System 1 alert" })).toBeTruthy();
        expect(within(screen.getByRole("region", { name: "System alert" })).getByText("Backup ready")).toBeTruthy();

        native.failures.set(
            "import_backup",
            "wait for the current Cloud Sync run to finish before importing a backup (Cloud Sync is syncing)",
        );
        await click(backups.getByRole("button", { name: "Replace local data" }));
        expect(status()).toBe(
            "wait for the current Cloud Sync run to finish before importing a backup (Cloud Sync is syncing)",
        );
        expect(backups.getByText("Ready to import")).toBeTruthy();

        native.failures.delete("import_backup");
        const seeded = seedStore(native, [item("imported", { body: "from the archive" })]);
        native.answers.set("import_backup", {
            inputPath: "/tmp/profile.marlinde.zip",
            rollbackPath: "/tmp/rollback",
            summary: archive,
        });
        const before = native.calls.length;
        await click(backups.getByRole("button", { name: "Replace local data" }));
        expect(native.calls[before]).toEqual({
            name: "import_backup",
            args: { inputPath: "/tmp/profile.marlinde.zip", confirmReplace: true },
        });
        expect(names().slice(before + 1, before + 9)).toEqual([
            "list_spaces",
            "list_items",
            "list_items",
            "list_items",
            "list_items",
            "sync_status",
            "list_space_types",
            "get_capture_preferences",
        ]);
        expect(status()).toBe("Imported backup; Cloud Sync disconnected");
        expect(screen.queryByRole("region", { name: "System settings" })).toBeNull();
        expect(screen.getByRole("button", { name: "Inbox 1" }).getAttribute("aria-current")).toBe("page");
        expect(
            within(screen.getByRole("article", { name: "Current item card" })).getByText(seeded.items[0]!.body),
        ).toBeTruthy();
        expect(screen.getByRole("button", { name: "System menu, no alerts" })).toBeTruthy();
    });

    it.each<[string, string, string]>([
        ["a canceled export", "Export backup", "Backup export canceled"],
        ["a canceled import", "Import backup", "Backup import canceled"],
    ])("reports %s", async (_name, button, text) => {
        native.answers.set("choose_backup_export_path", null);
        native.answers.set("choose_backup_import_path", null);
        await openSettings();
        await click(panel("Backups").getByRole("button", { name: button }));
        expect(status()).toBe(text);
        expect(names()).not.toContain("export_backup");
        expect(names()).not.toContain("inspect_backup");
        expect(panel("Backups").getByText("Local archive")).toBeTruthy();
    });

    it("exports a backup to the chosen path", async () => {
        native.answers.set("choose_backup_export_path", "/tmp/out.marlinde.zip");
        native.answers.set("export_backup", (args) => ({
            outputPath: args.outputPath,
            summary: { ...archive, deletedItemCount: 0, itemCount: 2 },
        }));
        await openSettings();
        await click(panel("Backups").getByRole("button", { name: "Export backup" }));
        expect(status()).toBe("Exported backup (2 captures, 1 Space)");
    });

    it("checks for an update, falls back to the manual downloads when the install fails", async () => {
        const downloads: UpdateDownload[] = [
            {
                label: "Windows installer",
                platform: "windows-nsis",
                url: "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_x64-setup.exe",
            },
            {
                label: "Windows updater package",
                platform: "windows-nsis",
                url: "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_x64-setup.nsis.zip",
            },
        ];
        native.answers.set("check_for_update", availableUpdate({ notes: "Fixes <b>sync</b>\nand more", downloads }));
        native.failures.set("install_update", "Download request failed with status: 404 Not Found");
        await openSettings();
        const updates = panel("Marlinde updates");
        expect(updates.getByText("Version 0.3.0 \u00b7 stable")).toBeTruthy();
        expect(updates.getByText("Updates check stable/latest.json")).toBeTruthy();
        expect(updates.getByText("Update status not checked")).toBeTruthy();

        await click(updates.getByRole("button", { name: "Check for updates" }));
        expect(updates.getByText("Update 1.2.0 available").getAttribute("aria-live")).toBe("polite");
        expect(updates.getByText(/Fixes <b>sync<\/b>/).textContent).toBe("Fixes <b>sync</b>\nand more");
        expect(document.querySelector(".update-notes b")).toBeNull();
        expect(updates.queryByRole("button", { name: /^Download/ })).toBeNull();
        expect(screen.getByRole("button", { name: "System 1 alert" })).toBeTruthy();

        await click(updates.getByRole("button", { name: "Install update" }));
        const failed = updates.getByText("Update install failed. Manual download is available.");
        expect(failed.getAttribute("aria-live")).toBe("assertive");
        expect(within(screen.getByRole("region", { name: "System alert" })).getByText("Install failed")).toBeTruthy();
        expect(updates.getAllByRole("button", { name: /^Download/ }).map((b) => b.textContent)).toEqual([
            "Download Windows installer",
            "Download Windows updater package",
        ]);

        await click(updates.getByRole("button", { name: "Download Windows installer" }));
        expect(native.calls.find((c) => c.name === "open_update_download")?.args).toEqual({
            version: "1.2.0",
            url: downloads[0]!.url,
        });
        expect(status()).toBe("Opening Windows installer download");
        expect(updates.getByText("Manual download opened for 1.2.0.")).toBeTruthy();

        native.failures.set("open_update_download", "manual update download URL is not allowed");
        await click(updates.getByRole("button", { name: "Download Windows updater package" }));
        expect(updates.getByText("manual update download URL is not allowed")).toBeTruthy();
    });

    it("offers the manual downloads first for an update the program cannot install itself", async () => {
        const download: UpdateDownload = {
            label: ".AppImage",
            platform: "linux-appimage",
            url: "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_amd64.AppImage",
        };
        native.answers.set("check_for_update", availableUpdate({ canInstallInApp: false, downloads: [download] }));
        await openSettings();
        const updates = panel("Marlinde updates");
        await click(updates.getByRole("button", { name: "Check for updates" }));
        expect(updates.getByText("Update 1.2.0 available")).toBeTruthy();
        expect(updates.queryByRole("button", { name: "Install update" })).toBeNull();
        await click(updates.getByRole("button", { name: "Download .AppImage" }));
        expect(native.calls.find((c) => c.name === "open_update_download")?.args).toEqual({
            version: "1.2.0",
            url: download.url,
        });
    });

    it.each<[string, AppUpdateCheckResult | string, string, string]>([
        ["none", { available: false, currentVersion: "0.3.0" }, "Marlinde is up to date.", "Up to date"],
        ["a failure", "network is unreachable", "Update check unavailable.", "Check failed"],
    ])("reports a manual check that finds %s", async (_name, answer, message, label) => {
        if (typeof answer === "string") native.failures.set("check_for_update", answer);
        else native.answers.set("check_for_update", answer);
        await openSettings();
        await click(panel("Marlinde updates").getByRole("button", { name: "Check for updates" }));
        expect(panel("Marlinde updates").getByText(message)).toBeTruthy();
        await click(screen.getByRole("button", { name: /^System/ }));
        expect(within(screen.getByRole("region", { name: "System summary" })).getByText(label)).toBeTruthy();
        expect(localStorage.getItem("marlinde:update-check:stable")).not.toBeNull();
    });

    it("checks automatically once the version is known, and only once a day", async () => {
        localStorage.clear();
        native.answers.set("check_for_update", availableUpdate());
        render(<Workbench bridge={createPageBridge()} />);
        await settle();
        expect(names().filter((name) => name === "check_for_update")).toHaveLength(1);
        expect(screen.getByRole("button", { name: "System 1 alert" })).toBeTruthy();
        cleanup();
        render(<Workbench bridge={createPageBridge()} />);
        await settle();
        expect(names().filter((name) => name === "check_for_update")).toHaveLength(1);
        expect(screen.getByRole("button", { name: "System menu, no alerts" })).toBeTruthy();
    });

    it("shows the version failure as the update message and checks nothing", async () => {
        localStorage.clear();
        native.failures.set("get_app_version", "bridge gone");
        await openSettings();
        expect(panel("Marlinde updates").getByText("Version unavailable")).toBeTruthy();
        expect(
            panel("Marlinde updates").getByText("Updates are unavailable until the desktop runtime responds."),
        ).toBeTruthy();
        expect(names()).not.toContain("check_for_update");
        expect(document.title).toBe("Marlinde");
    });
});
