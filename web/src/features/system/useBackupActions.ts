// Backups: export to a chosen file, and import in two steps: inspect a chosen
// archive, then replace the local data once the user confirms.

import { useRef, useState } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { failureText } from "../../ui/failureText";
import { useEvent } from "../../ui/hooks";
import { backupSummaryText } from "./systemLabels";
import type { SetStatus } from "../../ui/statusLine";

export interface PendingImport {
    path: string;
    summary: BackupArchiveSummary;
}

export interface BackupActionsBlock {
    busy: boolean;
    pendingImport: PendingImport | null;
    exportBackup: () => Promise<void>;
    chooseImport: () => Promise<void>;
    confirmImport: () => Promise<void>;
    cancelImport: () => void;
}

export function useBackupActions(
    api: DesktopApi,
    setStatus: SetStatus,
    reloadAfterImport: () => Promise<void>,
): BackupActionsBlock {
    const [busy, setBusyState] = useState(false);
    // Read by the guards, so a second press before the next render is ignored too.
    const busyRef = useRef(false);
    const setBusy = (value: boolean) => {
        busyRef.current = value;
        setBusyState(value);
    };
    const [pendingImport, setPendingImportState] = useState<PendingImport | null>(null);
    const pendingRef = useRef<PendingImport | null>(null);
    const setPendingImport = (value: PendingImport | null) => {
        pendingRef.current = value;
        setPendingImportState(value);
    };

    /** Runs one step of the panel unless another runs; a second press is ignored. */
    const whileBusy = async (step: () => Promise<void>) => {
        if (busyRef.current) return;
        setBusy(true);
        await step();
        setBusy(false);
    };
    /** The chosen path, or null after saying the step was canceled. */
    const chosen = (path: string | null, canceled: string) => {
        if (path === null || path === "") {
            setStatus(canceled);
            return null;
        }
        return path;
    };

    const exportBackup = useEvent(() =>
        whileBusy(async () => {
            setPendingImport(null);
            try {
                const path = chosen(await api.chooseBackupExportPath(), "Backup export canceled");
                if (path === null) return;
                const result = await api.exportBackup(path);
                setStatus(`Exported backup (${backupSummaryText(result.summary)})`);
            } catch (failure) {
                setStatus(failureText(failure, "Backup export failed"), "failure");
            }
        }),
    );

    const chooseImport = useEvent(() =>
        whileBusy(async () => {
            try {
                const path = chosen(await api.chooseBackupImportPath(), "Backup import canceled");
                if (path === null) return;
                const summary = await api.inspectBackup(path);
                setPendingImport({ path, summary });
                setStatus(`Backup ready (${backupSummaryText(summary)})`);
            } catch (failure) {
                setPendingImport(null);
                setStatus(failureText(failure, "Backup inspect failed"), "failure");
            }
        }),
    );

    const confirmImport = useEvent(() =>
        whileBusy(async () => {
            const pending = pendingRef.current;
            if (pending === null) return;
            try {
                await api.importBackup(pending.path, true);
                setPendingImport(null);
                await reloadAfterImport();
                setStatus("Imported backup; Cloud Sync disconnected");
            } catch (failure) {
                setStatus(failureText(failure, "Backup import failed"), "failure");
            }
        }),
    );

    const cancelImport = useEvent(() => {
        setPendingImport(null);
        setStatus("Backup import canceled");
    });

    return { busy, pendingImport, exportBackup, chooseImport, confirmImport, cancelImport };
}
