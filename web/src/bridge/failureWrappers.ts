// Every command and window operation a view starts goes through one of these:
// a failure is logged (never awaited) and handed on unchanged.

import { errorText } from "./errorText";
import type { RendererLog } from "./rendererLog";

export const COMMAND_FAILED_PHRASE = "Desktop command failed";
export const WINDOW_OPERATION_FAILED_PHRASE = "Window operation failed";

async function withFailureLog<T>(
    log: RendererLog,
    phrase: string,
    operation: string,
    call: () => Promise<T>,
): Promise<T> {
    try {
        return await call();
    } catch (failure) {
        // Not awaited: a slow or failing native log never delays the view.
        log.log("error", `${phrase}: ${operation}`, { operation, error: errorText(failure) });
        throw failure;
    }
}

export function withCommandFailureLog<T>(log: RendererLog, operation: string, call: () => Promise<T>): Promise<T> {
    return withFailureLog(log, COMMAND_FAILED_PHRASE, operation, call);
}

/** A call that throws before it returns a promise is a rejection too. */
export function withWindowFailureLog<T>(log: RendererLog, operation: string, call: () => Promise<T>): Promise<T> {
    return withFailureLog(log, WINDOW_OPERATION_FAILED_PHRASE, operation, call);
}
