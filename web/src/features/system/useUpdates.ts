// The version block and the update state machine: the manual check, install,
// manual downloads and the automatic check once the version is known.

import { useState } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { failureText } from "../../ui/failureText";
import { useEvent, useLatest } from "../../ui/hooks";
import { isAvailableUpdate, type UpdateStatus } from "./systemLabels";
import { runAutomaticUpdateCheck } from "./updateCheck";
import type { SetStatus } from "../../ui/statusLine";

export interface UpdatesBlock {
    appVersion: AppVersionInfo | null;
    status: UpdateStatus;
    message: string;
    result: AppUpdateCheckResult | null;
    checking: boolean;
    installing: boolean;
    loadAppVersion: () => Promise<void>;
    check: () => Promise<void>;
    install: () => Promise<void>;
    openDownload: (download: UpdateDownload) => Promise<void>;
}

export interface UpdatesInput {
    api: DesktopApi;
    setStatus: SetStatus;
    /** Present only inside the desktop program, with persistent storage. */
    automaticCheckStorage: Storage | null;
}

export function useUpdates({ api, setStatus, automaticCheckStorage }: UpdatesInput): UpdatesBlock {
    const [appVersion, setAppVersion] = useState<AppVersionInfo | null>(null);
    const [status, setUpdateStatus] = useState<UpdateStatus>("idle");
    const [message, setMessage] = useState("Update status not checked");
    const [result, setResult] = useState<AppUpdateCheckResult | null>(null);
    const resultRef = useLatest(result);
    const [checking, setChecking] = useState(false);
    const [installing, setInstalling] = useState(false);

    const showAvailable = (update: AppUpdateAvailable) => {
        setUpdateStatus("available");
        setMessage(`Update ${update.version} available`);
    };

    const loadAppVersion = useEvent(async () => {
        let version: AppVersionInfo;
        try {
            version = await api.getAppVersion();
        } catch {
            setUpdateStatus("error");
            setMessage("Version unavailable");
            return;
        }
        setAppVersion(version);
        if (automaticCheckStorage === null) return;
        const found = await runAutomaticUpdateCheck({
            storage: automaticCheckStorage,
            channel: version.channel,
            check: api.checkForUpdate,
        });
        if (found === null) return;
        setResult(found);
        if (isAvailableUpdate(found)) showAvailable(found);
    });

    const check = useEvent(async () => {
        setUpdateStatus("checking");
        setChecking(true);
        setMessage("Checking for updates...");
        try {
            const found = await api.checkForUpdate();
            setResult(found);
            if (isAvailableUpdate(found)) {
                showAvailable(found);
            } else {
                setUpdateStatus("upToDate");
                setMessage("Marlinde is up to date.");
            }
        } catch {
            setUpdateStatus("error");
            setMessage("Update check unavailable.");
        }
        setChecking(false);
    });

    const install = useEvent(async () => {
        const update = resultRef.current;
        if (!isAvailableUpdate(update)) return;
        setUpdateStatus("installing");
        setInstalling(true);
        setMessage(`Installing update ${update.version}...`);
        try {
            await api.installUpdate();
            setUpdateStatus("restarting");
            setMessage("Update installed. Restarting Marlinde.");
            setStatus("Restarting after update");
        } catch {
            setUpdateStatus("installFailed");
            setMessage("Update install failed. Manual download is available.");
        }
        setInstalling(false);
    });

    const openDownload = useEvent(async (download: UpdateDownload) => {
        const update = resultRef.current;
        if (!isAvailableUpdate(update)) return;
        try {
            await api.openUpdateDownload(update.version, download.url);
            setStatus(`Opening ${download.label} download`);
            setMessage(`Manual download opened for ${update.version}.`);
        } catch (failure) {
            setUpdateStatus("installFailed");
            setMessage(failureText(failure, "Manual download unavailable."));
        }
    });

    return { appVersion, status, message, result, checking, installing, loadAppVersion, check, install, openDownload };
}
