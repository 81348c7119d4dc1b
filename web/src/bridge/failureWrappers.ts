// Every command and window operation a view starts goes through one of these:
// a failure is logged (never awaited) and handed on unchanged.

import { errorText } from "./errorText";
import type { RendererLog } from "./rendererLog";

export const COMMAND_FAILED_PHRASE = "Desktop command failed";
export const WINDOW_OPERATION_FAILED_PHRASE = "Window operation failed";

function logFailure(log: RendererLog, phrase: string, operation: string, failure: unknown): void {
    log.log("error", `${phrase}: ${operation}`, { operation, error: errorText(failure) });
}

export async function withCommandFailureLog<T>(log: RendererLog, operation: string, call: () => Promise<T>): Promise<T> {
    try {
        return await call();
    } catch (failure) {
        logFailure(log, COMMAND_FAILED_PHRASE, operation, failure);
        throw failure;
    }
}

/** Like the command wrapper; a call that throws before it returns is a rejection too. */
export async function withWindowFailureLog<T>(log: RendererLog, operation: string, call: () => Promise<T>): Promise<T> {
    try {
        return await call();
    } catch (failure) {
        logFailure(log, WINDOW_OPERATION_FAILED_PHRASE, operation, failure);
        throw failure;
    }
}
