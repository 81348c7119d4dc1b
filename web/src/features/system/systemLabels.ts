// The texts that summarise the four system services in the System menu, the
// rail alert and the settings panels.

export type UpdateStatus =
    "idle" | "checking" | "available" | "upToDate" | "error" | "installing" | "restarting" | "installFailed";

export function plural(count: number, singular: string, pluralForm = `${singular}s`): string {
    return `${count} ${count === 1 ? singular : pluralForm}`;
}

export function syncLabel(status: SyncStatus): string {
    if (status.state === "syncing") return "Syncing";
    if (status.state === "offline") return "Offline";
    if (status.state === "error") return "Sync failed";
    if (!status.signedIn) return "Signed out";
    if (!status.enabled) return "Signed in \u00b7 off";
    if (status.state === "paused") return "Paused";
    if (status.pendingCount > 0) return `${status.pendingCount} pending`;
    // A pass cut short with more changes on the server: its message says so.
    if (status.state === "pending") return "Pending";
    return "Synced";
}

export function isAvailableUpdate(result: AppUpdateCheckResult | null): result is AppUpdateAvailable {
    return result !== null && result.available;
}

export function updateLabel(status: UpdateStatus, result: AppUpdateCheckResult | null): string {
    switch (status) {
        case "available":
            return isAvailableUpdate(result) ? `Update ${result.version} available` : "Update available";
        case "installFailed":
            return "Install failed";
        case "error":
            return "Check failed";
        case "checking":
            return "Checking";
        case "installing":
            return "Installing";
        case "restarting":
            return "Restarting";
        case "upToDate":
            return "Up to date";
        case "idle":
            return "Not checked";
    }
}

const PROVIDER_LABELS: Record<ShortcutProvider, string> = {
    "xdg-desktop-portal": "XDG Desktop Portal",
    "windows-global-shortcut": "Windows global shortcut",
    "macos-global-shortcut": "macOS global shortcut",
    unsupported: "desktop shortcut service",
};

export function shortcutBindingText(status: ShortcutStatus | null, loading: boolean): string {
    if (loading && status === null) return "Checking shortcut status";
    if (status !== null && status.activeTriggerDescription) {
        const provider = PROVIDER_LABELS[status.provider] ?? PROVIDER_LABELS.unsupported;
        return `Bound by ${provider} as: ${status.activeTriggerDescription}`;
    }
    return `Preferred shortcut: ${status?.preferredTrigger ?? "CTRL+SHIFT+SPACE"}`;
}

/** The first conflict with the desktop's own shortcuts, which the panel names. */
export function systemShortcutConflict(status: ShortcutStatus | null): ShortcutConflict | null {
    return status?.conflicts.find((c) => c.scope === "gnome-system" || c.scope === "gnome-custom") ?? null;
}

export function shortcutConflictLine(status: ShortcutStatus): string {
    const conflict = systemShortcutConflict(status);
    return conflict === null
        ? "No system-level conflict found; individual apps may still use this key internally."
        : `System-level conflict detected: ${conflict.owner} uses ${conflict.trigger} for ${conflict.action}.`;
}

export function backupSummaryText(summary: BackupArchiveSummary): string {
    const text = `${plural(summary.itemCount, "capture")}, ${plural(summary.spaceCount, "Space")}`;
    return summary.deletedItemCount > 0 ? `${text}, ${summary.deletedItemCount} deleted` : text;
}

/** "Updates check " and the last two path segments of the feed address. */
export function updaterEndpointNote(endpoint: string): string {
    let shown = endpoint;
    try {
        shown = new URL(endpoint).pathname
            .split("/")
            .filter((segment) => segment !== "")
            .slice(-2)
            .join("/");
    } catch {
        // Not a URL: shown whole.
    }
    return `Updates check ${shown}`;
}

export interface SystemState {
    syncStatus: SyncStatus | null;
    shortcutStatus: ShortcutStatus | null;
    shortcutLoading: boolean;
    updateStatus: UpdateStatus;
    updateResult: AppUpdateCheckResult | null;
    backupPending: boolean;
}

export type AttentionEntry = "shortcut" | "sync" | "updates" | "backup";

export function attentionEntries(state: SystemState): AttentionEntry[] {
    const entries: AttentionEntry[] = [];
    if (!state.shortcutLoading && (state.shortcutStatus?.conflicts.length ?? 0) > 0) entries.push("shortcut");
    if (state.syncStatus?.state === "offline" || state.syncStatus?.state === "error") entries.push("sync");
    if (["available", "installFailed", "error"].includes(state.updateStatus)) entries.push("updates");
    if (state.backupPending) entries.push("backup");
    return entries;
}

export function systemButtonLabel(attentionCount: number): string {
    return attentionCount === 0 ? "System menu, no alerts" : `System ${plural(attentionCount, "alert")}`;
}

export interface SystemAlert {
    severity: "danger" | "warning";
    title: string;
    message: string;
}

/** The rail alert: the first service that needs attention, or none. */
export function systemAlert(state: SystemState): SystemAlert | null {
    const first = attentionEntries(state)[0];
    switch (first) {
        case undefined:
            return null;
        case "shortcut":
            return {
                severity: "danger",
                title: "Shortcut conflict",
                message: "Shortcut conflict detected. Review the binding before relying on Quick Capture.",
            };
        case "sync": {
            const status = state.syncStatus as SyncStatus;
            const pending = status.pendingCount > 0 ? ` \u00b7 ${status.pendingCount} pending` : "";
            return {
                severity: status.state === "error" ? "danger" : "warning",
                title: "Sync attention",
                message: `${syncLabel(status)}${pending}`,
            };
        }
        case "updates":
            return {
                severity: state.updateStatus === "available" ? "warning" : "danger",
                title: "Update attention",
                message: updateLabel(state.updateStatus, state.updateResult),
            };
        case "backup":
            return {
                severity: "warning",
                title: "Backup ready",
                message: "Backup import is ready and waiting for confirmation.",
            };
    }
    return null;
}
