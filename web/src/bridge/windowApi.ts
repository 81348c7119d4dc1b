// The window API: the quick-capture window commands and the host's own window
// operations, each under the window failure wrapper named after the method.

import type { TypedCommands } from "./commands";
import { withWindowFailureLog } from "./failureWrappers";
import type { NativeWindowOperations } from "./native";
import type { RendererLog } from "./rendererLog";

export interface WindowApiHost {
    commands: TypedCommands;
    log: RendererLog;
    /** The host's window operations; null outside the desktop program. */
    windowOperations: () => NativeWindowOperations | null;
}

const UNAVAILABLE = "Window operations are unavailable";

export function createWindowApi(host: WindowApiHost) {
    const { commands, log } = host;
    const wrap = <T>(operation: string, call: () => Promise<T>) => withWindowFailureLog(log, operation, call);
    const operate = (operation: string, act: (window: NativeWindowOperations) => Promise<void>) =>
        wrap(operation, async () => {
            const window = host.windowOperations();
            if (window === null) {
                throw UNAVAILABLE;
            }
            await act(window);
        });

    return {
        hideQuickCapture: () => wrap("hideQuickCapture", () => commands.hideQuickCapture({})),
        showQuickCapture: () => wrap("showQuickCapture", () => commands.showQuickCapture({})),
        setQuickCaptureExpanded: (expanded: boolean) =>
            wrap("setQuickCaptureExpanded", () => commands.setQuickCaptureExpanded({ expanded })),
        startDraggingCurrentWindow: () => operate("startDraggingCurrentWindow", (window) => window.startDragging()),
        minimizeCurrentWindow: () => operate("minimizeCurrentWindow", (window) => window.minimize()),
        toggleMaximizeCurrentWindow: () => operate("toggleMaximizeCurrentWindow", (window) => window.toggleMaximize()),
        closeCurrentWindow: () => operate("closeCurrentWindow", (window) => window.close()),
    };
}

export type WindowApi = ReturnType<typeof createWindowApi>;
