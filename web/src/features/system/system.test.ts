// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
    attentionEntries,
    backupSummaryText,
    shortcutBindingText,
    shortcutConflictLine,
    syncLabel,
    systemAlert,
    systemButtonLabel,
    updateLabel,
    updaterEndpointNote,
    type SystemState,
    type UpdateStatus,
} from "./systemLabels";
import { availableUpdate, shortcutStatus, syncStatus } from "../../ui/testing";
import { runAutomaticUpdateCheck, updateCheckKey } from "./updateCheck";

function summary(items: number, spaces: number, deleted: number): BackupArchiveSummary {
    return {
        formatVersion: 1,
        schemaVersion: 6,
        exportedAt: "2026-03-15T12:00:00+00:00",
        appVersion: "0.3.0",
        spaceCount: spaces,
        archivedSpaceCount: 0,
        itemCount: items,
        deletedItemCount: deleted,
        hasSqliteSnapshot: true,
        plaintext: true,
    };
}

const conflict = (scope: ShortcutConflictScope): ShortcutConflict => ({
    scope,
    trigger: "Ctrl+Shift+Space",
    owner: "GNOME Shell",
    source: "org.gnome.shell.keybindings",
    action: "switch input source",
});

describe("derived labels", () => {
    it.each<[string, Partial<SyncStatus>, string]>([
        ["syncing wins over everything", { state: "syncing", signedIn: false }, "Syncing"],
        ["offline", { state: "offline", pendingCount: 3 }, "Offline"],
        ["error", { state: "error" }, "Sync failed"],
        ["paused", { state: "paused", pendingCount: 4 }, "Paused"],
        ["pending", { state: "pending", pendingCount: 3 }, "3 pending"],
        ["more changes on the server", { state: "pending", pendingCount: 0 }, "Pending"],
        ["synced", {}, "Synced"],
        ["signed in, switched off", { enabled: false, state: "disabled", pendingCount: 2 }, "Signed in \u00b7 off"],
        ["signed out", { enabled: false, signedIn: false, state: "signed_out" }, "Signed out"],
    ])("sync label: %s", (_name, extra, label) => {
        expect(syncLabel(syncStatus(extra))).toBe(label);
    });

    it.each<[UpdateStatus, AppUpdateCheckResult | null, string]>([
        ["available", availableUpdate(), "Update 1.2.0 available"],
        ["available", null, "Update available"],
        ["installFailed", availableUpdate(), "Install failed"],
        ["error", null, "Check failed"],
        ["checking", null, "Checking"],
        ["installing", availableUpdate(), "Installing"],
        ["restarting", availableUpdate(), "Restarting"],
        ["upToDate", { available: false, currentVersion: "0.3.0" }, "Up to date"],
        ["idle", null, "Not checked"],
    ])("update label of %s", (status, result, label) => {
        expect(updateLabel(status, result)).toBe(label);
    });

    it.each<[string, ShortcutStatus | null, boolean, string]>([
        ["loading without a status", null, true, "Checking shortcut status"],
        ["without a status", null, false, "Preferred shortcut: CTRL+SHIFT+SPACE"],
        ["unbound", shortcutStatus({ preferredTrigger: "CTRL+ALT+M" }), false, "Preferred shortcut: CTRL+ALT+M"],
        [
            "bound on Windows",
            shortcutStatus({ activeTriggerDescription: "Ctrl+Shift+Space" }),
            false,
            "Bound by Windows global shortcut as: Ctrl+Shift+Space",
        ],
        [
            "bound through the portal, reloading",
            shortcutStatus({ provider: "xdg-desktop-portal", activeTriggerDescription: "Ctrl+Shift+Space" }),
            true,
            "Bound by XDG Desktop Portal as: Ctrl+Shift+Space",
        ],
        [
            "bound on macOS",
            shortcutStatus({ provider: "macos-global-shortcut", activeTriggerDescription: "Cmd+Shift+Space" }),
            false,
            "Bound by macOS global shortcut as: Cmd+Shift+Space",
        ],
        [
            "bound by an unknown service",
            shortcutStatus({ provider: "unsupported", activeTriggerDescription: "Ctrl+Shift+Space" }),
            false,
            "Bound by desktop shortcut service as: Ctrl+Shift+Space",
        ],
    ])("shortcut binding text %s", (_name, status, loading, text) => {
        expect(shortcutBindingText(status, loading)).toBe(text);
    });

    it("names only a desktop-level conflict in the shortcut panel", () => {
        expect(
            shortcutConflictLine(shortcutStatus({ conflicts: [conflict("marlinde-app"), conflict("gnome-custom")] })),
        ).toBe("System-level conflict detected: GNOME Shell uses Ctrl+Shift+Space for switch input source.");
        expect(shortcutConflictLine(shortcutStatus({ conflicts: [conflict("app-private-unsupported")] }))).toBe(
            "No system-level conflict found; individual apps may still use this key internally.",
        );
    });

    it.each<[BackupArchiveSummary, string]>([
        [summary(1, 1, 0), "1 capture, 1 Space"],
        [summary(0, 2, 0), "0 captures, 2 Spaces"],
        [summary(12, 3, 2), "12 captures, 3 Spaces, 2 deleted"],
    ])("backup summary %#", (archive, text) => {
        expect(backupSummaryText(archive)).toBe(text);
    });

    it.each([
        ["https://updates.example.test/stable/latest.json", "Updates check stable/latest.json"],
        ["https://updates.example.test//beta//latest.json?x=1", "Updates check beta/latest.json"],
        ["https://updates.example.test/latest.json", "Updates check latest.json"],
        ["not a url/stable/latest.json", "Updates check not a url/stable/latest.json"],
    ])("endpoint note of %s", (endpoint, note) => {
        expect(updaterEndpointNote(endpoint)).toBe(note);
    });
});

describe("attention and the rail alert", () => {
    const quiet: SystemState = {
        syncStatus: syncStatus(),
        shortcutStatus: shortcutStatus(),
        shortcutLoading: false,
        updateStatus: "upToDate",
        updateResult: null,
        backupPending: false,
    };

    it.each<[string, Partial<SystemState>, string[], ReturnType<typeof systemAlert>]>([
        ["nothing to report", {}, [], null],
        [
            "a conflict of any scope, once loaded",
            { shortcutStatus: shortcutStatus({ conflicts: [conflict("marlinde-app")] }) },
            ["shortcut"],
            {
                severity: "danger",
                title: "Shortcut conflict",
                message: "Shortcut conflict detected. Review the binding before relying on Quick Capture.",
            },
        ],
        [
            "a conflict while loading",
            { shortcutLoading: true, shortcutStatus: shortcutStatus({ conflicts: [conflict("gnome-system")] }) },
            [],
            null,
        ],
        [
            "offline with pending changes",
            { syncStatus: syncStatus({ state: "offline", pendingCount: 3 }) },
            ["sync"],
            { severity: "warning", title: "Sync attention", message: "Offline \u00b7 3 pending" },
        ],
        [
            "a failed sync",
            { syncStatus: syncStatus({ state: "error" }) },
            ["sync"],
            { severity: "danger", title: "Sync attention", message: "Sync failed" },
        ],
        [
            "an available update",
            { updateStatus: "available", updateResult: availableUpdate() },
            ["updates"],
            { severity: "warning", title: "Update attention", message: "Update 1.2.0 available" },
        ],
        [
            "a failed install",
            { updateStatus: "installFailed", updateResult: availableUpdate() },
            ["updates"],
            { severity: "danger", title: "Update attention", message: "Install failed" },
        ],
        [
            "a pending import",
            { backupPending: true },
            ["backup"],
            {
                severity: "warning",
                title: "Backup ready",
                message: "Backup import is ready and waiting for confirmation.",
            },
        ],
        [
            "everything at once: the shortcut comes first",
            {
                shortcutStatus: shortcutStatus({ conflicts: [conflict("gnome-custom")] }),
                syncStatus: syncStatus({ state: "error" }),
                updateStatus: "error",
                backupPending: true,
            },
            ["shortcut", "sync", "updates", "backup"],
            expect.objectContaining({ title: "Shortcut conflict" }),
        ],
        [
            "sync before updates",
            { syncStatus: syncStatus({ state: "offline" }), updateStatus: "error" },
            ["sync", "updates"],
            expect.objectContaining({ title: "Sync attention", message: "Offline" }),
        ],
    ])("%s", (_name, extra, entries, alert) => {
        const state = { ...quiet, ...extra };
        expect(attentionEntries(state)).toEqual(entries);
        expect(systemAlert(state)).toEqual(alert);
    });

    it.each([
        [0, "System menu, no alerts"],
        [1, "System 1 alert"],
        [3, "System 3 alerts"],
    ])("the System button with %i", (count, label) => {
        expect(systemButtonLabel(count)).toBe(label);
    });
});

describe("automatic update check", () => {
    const HOUR = 3_600_000;
    const start = Date.parse("2026-03-15T12:00:00Z");
    let check: ReturnType<typeof vi.fn<() => Promise<AppUpdateCheckResult>>>;
    beforeEach(() => {
        vi.useFakeTimers();
        vi.setSystemTime(start);
        localStorage.clear();
        check = vi.fn(async () => availableUpdate());
    });
    afterEach(() => vi.useRealTimers());

    const run = (channel = "stable") => runAutomaticUpdateCheck({ storage: localStorage, channel, check });

    it.each<[string, string | null, number]>([
        ["never checked", null, 1],
        ["checked 23 hours ago", String(start - 23 * HOUR), 0],
        ["checked 25 hours ago", String(start - 25 * HOUR), 1],
        ["a stored value that is not a number", "yesterday", 1],
        ["an empty stored value, read as 0", "", 1],
    ])("%s", async (_name, stored, checks) => {
        if (stored !== null) localStorage.setItem("marlinde:update-check:stable", stored);
        const result = await run();
        expect(check).toHaveBeenCalledTimes(checks);
        expect(result).toEqual(checks === 1 ? availableUpdate() : null);
        expect(localStorage.getItem("marlinde:update-check:stable")).toBe(checks === 1 ? String(start) : stored);
    });

    it("checks at most once a day per channel, and again a day later", async () => {
        await run();
        vi.advanceTimersByTime(23 * HOUR);
        await run();
        expect(check).toHaveBeenCalledTimes(1);
        await run("beta");
        expect(check).toHaveBeenCalledTimes(2);
        expect(localStorage.getItem(updateCheckKey("beta"))).toBe(String(start + 23 * HOUR));
        vi.advanceTimersByTime(2 * HOUR);
        await run();
        expect(check).toHaveBeenCalledTimes(3);
    });

    it("stores the time before asking and removes it when the check fails", async () => {
        let seenDuringCheck: string | null = null;
        check.mockImplementation(async () => {
            seenDuringCheck = localStorage.getItem("marlinde:update-check:stable");
            throw "network is unreachable";
        });
        expect(await run()).toBeNull();
        expect(seenDuringCheck).toBe(String(start));
        expect(localStorage.getItem("marlinde:update-check:stable")).toBeNull();
        check.mockResolvedValue({ available: false, currentVersion: "0.3.0" });
        expect(await run()).toEqual({ available: false, currentVersion: "0.3.0" });
    });
});
