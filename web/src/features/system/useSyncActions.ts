// The Cloud Sync actions of the settings panel. Each runs one command whose
// answer becomes the shown status (unless an event overtook it), then
// reloads the current queue and the Spaces.

import { useState } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { failureText } from "../../ui/failureText";
import { useEvent } from "../../ui/hooks";
import { useCatalog, useLatestModel, useQueue, useSetStatus, useSyncStatus } from "../../state/hooks";

export type SyncAction = "signIn" | "enable" | "runOnce" | "pause" | "resume" | "signOut";

const SYNC_ACTIONS: Record<SyncAction, { run: (api: DesktopApi) => Promise<SyncStatus>; done: string }> = {
    signIn: { run: (api) => api.syncBeginBrowserAuth(), done: "Cloud Sync browser sign-in opened" },
    enable: { run: (api) => api.syncEnable(), done: "Cloud Sync started" },
    runOnce: { run: (api) => api.syncRunOnce(), done: "Cloud Sync started" },
    pause: { run: (api) => api.syncPause(), done: "Cloud Sync paused" },
    resume: { run: (api) => api.syncResume(), done: "Cloud Sync resumed" },
    signOut: { run: (api) => api.syncSignOut(), done: "Signed out of Cloud Sync" },
};

export interface SyncActionsBlock {
    busy: boolean;
    run: (action: SyncAction) => Promise<void>;
}

export function useSyncActions(api: DesktopApi): SyncActionsBlock {
    const [busy, setBusy] = useState(false);
    const { showSyncStatusAnswer, refreshSyncStatus } = useSyncStatus();
    const setStatus = useSetStatus();
    const { refresh } = useQueue();
    const { refreshSpaces } = useCatalog();
    const latest = useLatestModel();
    const run = useEvent(async (action: SyncAction) => {
        const { run: call, done } = SYNC_ACTIONS[action];
        setBusy(true);
        try {
            // An answer overtaken by its pass's end leaves the line to that pass's message.
            if (await showSyncStatusAnswer(() => call(api))) setStatus(done);
            const model = latest();
            await refresh(model.navigation.selectedView, model.currentItem?.id ?? null);
            await refreshSpaces();
        } catch (failure) {
            setStatus(failureText(failure, "Cloud Sync unavailable"), "failure");
            await refreshSyncStatus();
        }
        setBusy(false);
    });
    return { busy, run };
}
