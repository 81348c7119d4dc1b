// The Cloud Sync panel: status, message and the actions that fit the state.

import { LogIn, LogOut, Pause, Play, Power, RefreshCw, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { classNames } from "../../ui/classNames";
import { IconButton } from "../../ui/IconButton";
import { syncLabel } from "./systemLabels";
import type { SyncAction } from "./useSyncActions";

export interface CloudSyncPanelProps {
    status: SyncStatus | null;
    busy: boolean;
    onAction: (action: SyncAction) => void;
}

export function CloudSyncPanel({ status, busy, onAction }: CloudSyncPanelProps) {
    const state = status?.state;
    const attention = state === "error" || state === "offline";
    const disabled = busy || state === "syncing";
    const button = (action: SyncAction, label: string, icon: LucideIcon, primary = false, iconClassName?: string) => (
        <IconButton
            key={action}
            icon={icon}
            iconClassName={iconClassName}
            className={primary ? "primary-button" : "secondary-button"}
            disabled={disabled}
            onClick={() => onAction(action)}
        >
            {label}
        </IconButton>
    );
    let buttons: ReactNode[];
    if (status === null || !status.signedIn) {
        buttons = [button("signIn", "Open browser to sign in", LogIn, true)];
    } else if (!status.enabled) {
        buttons = [button("enable", "Enable sync", Power, true), button("signOut", "Sign out", LogOut)];
    } else {
        buttons = [
            button("runOnce", "Sync now", RefreshCw, false, state === "syncing" ? "spin" : undefined),
            state === "paused" ? button("resume", "Resume", Play) : button("pause", "Pause", Pause),
            button("signOut", "Sign out", LogOut),
        ];
    }
    return (
        <section className="settings-card" aria-label="Cloud Sync">
            <div className="settings-card-heading">
                <h3>Cloud Sync</h3>
                <span className="settings-card-state">{status === null ? "Checking status" : syncLabel(status)}</span>
            </div>
            <p className={classNames("settings-card-message", attention && "warning")}>
                {status?.message ?? "Checking Cloud Sync"}
            </p>
            {status !== null && attention && status.pendingCount > 0 && (
                <p className="settings-card-note">{`${status.pendingCount} pending`}</p>
            )}
            <div className="settings-card-actions">{buttons}</div>
        </section>
    );
}
