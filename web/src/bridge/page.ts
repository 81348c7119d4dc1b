// The bridge of this page load, as the views receive it.

import { commands } from "./commands";
import { createDesktopApi, pageDesktopApiHost, type DesktopApi } from "./desktopApi";
import { createDesktopEventSource, type DesktopEventSource } from "./desktopEvents";
import { subscribeToFileDrops, type FileDropHandlers } from "./fileDrop";
import { nativeBridge } from "./native";
import { pageLog } from "./pageLog";
import type { RendererLog } from "./rendererLog";
import { createUiRuntime, type UiRuntime } from "./runtime";
import { withFirstDisplayRequests } from "./firstDisplay";
import { createWindowApi, type WindowApi } from "./windowApi";

export type FileDropSubscriber = (handlers: FileDropHandlers) => () => void;

export interface PageBridge {
    api: DesktopApi;
    /** Null outside the desktop program: window buttons do nothing then. */
    windowApi: WindowApi | null;
    /** Null outside the desktop program: no change events are listened to. */
    desktopEvents: DesktopEventSource | null;
    subscribeFileDrops: FileDropSubscriber;
    runtime: UiRuntime;
    log: RendererLog;
    /** The page runs inside a host that supplies the native bridge. */
    hosted: boolean;
    /** Called once the first display has asked for everything it shows (see firstDisplay.ts). */
    firstDisplayIssued?: () => void;
}

/** The bridge of this page load; tests may hand in a renderer log of their own. */
export function createPageBridge(log: RendererLog = pageLog): PageBridge {
    const hosted = nativeBridge() !== null;
    return {
        api: createDesktopApi(pageDesktopApiHost(log)),
        windowApi: hosted
            ? createWindowApi({ commands, log, windowOperations: () => nativeBridge()?.window ?? null })
            : null,
        desktopEvents: hosted ? createDesktopEventSource(nativeBridge) : null,
        subscribeFileDrops: (handlers) => subscribeToFileDrops(nativeBridge(), log, handlers),
        runtime: createUiRuntime(),
        log,
        hosted,
    };
}

/** The bridge with the workbench's first requests already on their way. */
export function withFirstDisplay(bridge: PageBridge): PageBridge {
    const { api, finish } = withFirstDisplayRequests(bridge.api);
    return { ...bridge, api, firstDisplayIssued: finish };
}
