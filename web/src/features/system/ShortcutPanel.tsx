// The Quick Capture shortcut panel: what is bound, any system conflict, and
// Configure, which registers the shortcut again.

import { Keyboard } from "lucide-react";
import { classNames } from "../../ui/classNames";
import { shortcutBindingText, shortcutConflictLine, systemShortcutConflict } from "./systemLabels";
import { IconButton } from "../../ui/IconButton";

export interface ShortcutPanelProps {
    status: ShortcutStatus | null;
    loading: boolean;
    onConfigure: () => void;
}

export function ShortcutPanel({ status, loading, onConfigure }: ShortcutPanelProps) {
    return (
        <section className="settings-card" aria-label="Quick Capture shortcut">
            <div className="settings-card-heading">
                <h3>Shortcut</h3>
                <span className="settings-card-state">{shortcutBindingText(status, loading)}</span>
            </div>
            {status !== null && (
                <p
                    className={classNames(
                        "settings-card-message",
                        systemShortcutConflict(status) !== null && "warning",
                    )}
                >
                    {shortcutConflictLine(status)}
                </p>
            )}
            <div className="settings-card-actions">
                <IconButton
                    icon={Keyboard}
                    className="secondary-button"
                    disabled={loading || (status !== null && !status.configureSupported)}
                    onClick={onConfigure}
                >
                    Configure
                </IconButton>
            </div>
        </section>
    );
}
