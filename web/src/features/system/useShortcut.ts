// The Quick Capture shortcut block: its status and the Configure action.

import { useState } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { useEvent } from "../../ui/hooks";
import type { SetStatus } from "../../ui/statusLine";

export interface ShortcutBlock {
    status: ShortcutStatus | null;
    loading: boolean;
    load: () => Promise<void>;
    configure: () => Promise<void>;
}

export function useShortcut(api: DesktopApi, setStatus: SetStatus): ShortcutBlock {
    const [status, setShortcutStatus] = useState<ShortcutStatus | null>(null);
    const [loading, setLoading] = useState(true);

    const run = async (call: () => Promise<ShortcutStatus>, success: string | null, failure: string) => {
        setLoading(true);
        try {
            setShortcutStatus(await call());
            if (success !== null) setStatus(success);
        } catch {
            setStatus(failure, "failure");
        }
        setLoading(false);
    };

    const load = useEvent(() => run(api.getQuickCaptureShortcutStatus, null, "Shortcut status unavailable"));
    const configure = useEvent(() =>
        run(api.configureQuickCaptureShortcut, "Shortcut settings opened", "Shortcut settings unavailable"),
    );
    return { status, loading, load, configure };
}
