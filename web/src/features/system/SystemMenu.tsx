// The System actions of the window chrome: a button with the attention count
// and the summary menu of the four services.

import { Settings } from "lucide-react";
import type { KeyboardEvent } from "react";
import { classNames } from "../../ui/classNames";
import { systemButtonLabel } from "./systemLabels";
import { IconButton } from "../../ui/IconButton";

export interface SystemMenuRows {
    cloudSync: string;
    updates: string;
    backups: string;
    shortcut: string;
}

export interface SystemMenuProps {
    open: boolean;
    attentionCount: number;
    rows: SystemMenuRows;
    onToggle: () => void;
    onOpenSettings: () => void;
}

export function SystemMenu({ open, attentionCount, rows, onToggle, onOpenSettings }: SystemMenuProps) {
    // Escape on the button or inside the menu closes it; a click elsewhere does not.
    const onKeyDown = (event: KeyboardEvent) => {
        if (event.key === "Escape" && open) {
            event.preventDefault();
            onToggle();
        }
    };
    const entries: [string, string][] = [
        ["Cloud Sync", rows.cloudSync],
        ["Updates", rows.updates],
        ["Backups", rows.backups],
        ["Shortcut", rows.shortcut],
    ];
    return (
        <div className="system-menu-anchor" onKeyDown={onKeyDown}>
            <IconButton
                icon={Settings}
                className={classNames("system-menu-button", attentionCount > 0 && "attention")}
                aria-label={systemButtonLabel(attentionCount)}
                aria-expanded={open}
                onClick={onToggle}
            >
                System
                {attentionCount > 0 && <span className="system-menu-count">{attentionCount}</span>}
            </IconButton>
            {open && (
                <section className="system-menu" aria-label="System summary">
                    <dl>
                        {entries.map(([name, value]) => (
                            <div key={name} className="system-menu-row">
                                <dt>{name}</dt>
                                <dd>{value}</dd>
                            </div>
                        ))}
                    </dl>
                    <button type="button" className="secondary-button" onClick={onOpenSettings}>
                        Open Settings
                    </button>
                </section>
            )}
        </div>
    );
}
