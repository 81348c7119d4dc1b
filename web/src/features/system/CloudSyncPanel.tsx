// The Cloud Sync panel: status, message and the actions that fit the state.

import { LogIn, LogOut, Pause, Play, Power, RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { classNames } from "../../ui/classNames";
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
    const button = (action: SyncAction, label: string, icon: ReactNode, primary = false) => (
        <button
            key={action}
            type="button"
            className={primary ? "primary-button" : "secondary-button"}
            disabled={disabled}
            onClick={() => onAction(action)}
        >
            {icon}
            {label}
        </button>
    );
    let buttons: ReactNode[];
    if (status === null || !status.signedIn) {
        buttons = [button("signIn", "Open browser to sign in", <LogIn aria-hidden="true" size={15} />, true)];
    } else if (!status.enabled) {
        buttons = [
            button("enable", "Enable sync", <Power aria-hidden="true" size={15} />, true),
            button("signOut", "Sign out", <LogOut aria-hidden="true" size={15} />),
        ];
    } else {
        buttons = [
            button(
                "runOnce",
                "Sync now",
                <RefreshCw aria-hidden="true" size={15} className={state === "syncing" ? "spin" : undefined} />,
            ),
            state === "paused"
                ? button("resume", "Resume", <Play aria-hidden="true" size={15} />)
                : button("pause", "Pause", <Pause aria-hidden="true" size={15} />),
            button("signOut", "Sign out", <LogOut aria-hidden="true" size={15} />),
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
