// The Backups panel: export and import, with the confirmation step of an
// inspected archive.

import { Download, Upload } from "lucide-react";
import { backupSummaryText } from "./systemLabels";
import type { BackupActionsBlock } from "./useBackupActions";
import { IconButton } from "../../ui/IconButton";

export function BackupsPanel({ backups }: { backups: BackupActionsBlock }) {
    const { busy, pendingImport } = backups;
    const state = pendingImport !== null ? "Ready to import" : busy ? "Working" : "Local archive";
    return (
        <section className="settings-card" aria-label="Backups">
            <div className="settings-card-heading">
                <h3>Backups</h3>
                <span className="settings-card-state">{state}</span>
            </div>
            {pendingImport === null ? (
                <>
                    <p className="settings-card-message">Plaintext .marlinde.zip. Store it somewhere trusted.</p>
                    <div className="settings-card-actions">
                        <IconButton
                            icon={Download}
                            className="secondary-button"
                            disabled={busy}
                            onClick={() => void backups.exportBackup()}
                        >
                            Export backup
                        </IconButton>
                        <IconButton
                            icon={Upload}
                            className="secondary-button"
                            disabled={busy}
                            onClick={() => void backups.chooseImport()}
                        >
                            Import backup
                        </IconButton>
                    </div>
                </>
            ) : (
                <>
                    <p className="settings-card-message">{backupSummaryText(pendingImport.summary)}</p>
                    <p className="settings-card-message warning">Replaces local data and disconnects Cloud Sync.</p>
                    <div className="settings-card-actions">
                        <button
                            type="button"
                            className="danger-button"
                            disabled={busy}
                            onClick={() => void backups.confirmImport()}
                        >
                            Replace local data
                        </button>
                        <button
                            type="button"
                            className="secondary-button"
                            disabled={busy}
                            onClick={backups.cancelImport}
                        >
                            Cancel
                        </button>
                    </div>
                </>
            )}
        </section>
    );
}
