// Uncaught errors and unhandled rejections of the page go to the renderer log.

import { errorText } from "./errorText";
import type { RendererLog } from "./rendererLog";

export interface ErrorEventLike {
    error?: unknown;
    message?: string;
    filename?: string;
    lineno?: number;
    colno?: number;
}

export function logUncaughtError(log: RendererLog, event: ErrorEventLike): void {
    const text =
        event.error !== undefined && event.error !== null
            ? errorText(event.error)
            : event.message
              ? event.message
              : "unknown renderer error";
    log.log("error", `Unhandled renderer error: ${text}`, {
        source: "window.error",
        filename: event.filename || undefined,
        line: event.lineno || undefined,
        column: event.colno || undefined,
    });
}

export function logUnhandledRejection(log: RendererLog, reason: unknown): void {
    log.log("error", `Unhandled renderer promise rejection: ${errorText(reason)}`, {
        source: "window.unhandledrejection",
    });
}

let installed = false;

/** Installs the capture once per page load. */
export function installGlobalErrorCapture(log: RendererLog, target: Window = window): void {
    if (installed) {
        return;
    }
    installed = true;
    target.addEventListener("error", (event) => logUncaughtError(log, event));
    target.addEventListener("unhandledrejection", (event) => logUnhandledRejection(log, event.reason));
}
