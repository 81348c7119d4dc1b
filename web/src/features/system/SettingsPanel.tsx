// The Settings destination: the four system panels, then the feedback card.

import { ArrowLeft } from "lucide-react";
import type { ReactNode } from "react";
import { BackupsPanel } from "./BackupsPanel";
import { CloudSyncPanel } from "./CloudSyncPanel";
import { ShortcutPanel } from "./ShortcutPanel";
import { UpdatesPanel } from "./UpdatesPanel";
import type { BackupActionsBlock } from "./useBackupActions";
import type { ShortcutBlock } from "./useShortcut";
import type { SyncActionsBlock } from "./useSyncActions";
import type { UpdatesBlock } from "./useUpdates";
import { IconButton } from "../../ui/IconButton";

export interface SettingsPanelProps {
    syncStatus: SyncStatus | null;
    syncActions: SyncActionsBlock;
    shortcut: ShortcutBlock;
    backups: BackupActionsBlock;
    updates: UpdatesBlock;
    feedbackCard: ReactNode;
    onBack: () => void;
}

export function SettingsPanel({
    syncStatus,
    syncActions,
    shortcut,
    backups,
    updates,
    feedbackCard,
    onBack,
}: SettingsPanelProps) {
    return (
        <section className="settings-panel wide-panel" aria-label="System settings">
            <div className="settings-heading">
                <div className="panel-heading">
                    <span className="eyebrow">System</span>
                    <h2>Settings</h2>
                </div>
                <IconButton icon={ArrowLeft} className="secondary-button" onClick={onBack}>
                    Back
                </IconButton>
            </div>
            <div className="settings-scroll">
                <CloudSyncPanel
                    status={syncStatus}
                    busy={syncActions.busy}
                    onAction={(action) => void syncActions.run(action)}
                />
                <ShortcutPanel
                    status={shortcut.status}
                    loading={shortcut.loading}
                    onConfigure={() => void shortcut.configure()}
                />
                <BackupsPanel backups={backups} />
                <UpdatesPanel updates={updates} />
                {feedbackCard}
            </div>
        </section>
    );
}
