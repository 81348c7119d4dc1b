// The workbench's first requests, sent as soon as the page's code runs rather
// than from the first render: in the desktop program the native side answers
// the five lists one after the other while React renders, so every
// millisecond they leave earlier is a millisecond off the first row. The
// blocks then ask as always and receive these answers, each used once; what
// the first display does not take is dropped once it has asked for all it
// needs.

import type { DesktopApi } from "./desktopApi";

// The first display's calls in the order it makes them: the shortcut status,
// the version, the five lists of the inbox refresh, the catalogue and the
// sync status.
const FIRST_CALLS = [
    ["getQuickCaptureShortcutStatus"],
    ["getAppVersion"],
    ["listItems", "inbox", null],
    ["listItems", "questions", null],
    ["listItems", "starred", null],
    ["listItems", "trash", null],
    ["listItems", "inbox", null],
    ["listSpaces", true],
    ["listSpaceTypes", true],
    ["getCapturePreferences"],
    ["syncStatus"],
] as const;

type FirstMethod = (typeof FIRST_CALLS)[number][0];

export interface FirstDisplayApi {
    api: DesktopApi;
    /** Drops the answers the first display did not take; later calls go out as they come. */
    finish: () => void;
}

export function withFirstDisplayRequests(api: DesktopApi): FirstDisplayApi {
    const waiting = new Map<string, Promise<unknown>[]>();
    const keyOf = (method: string, args: readonly unknown[]) => JSON.stringify([method, ...args]);
    const methods = api as unknown as Record<FirstMethod, (...args: unknown[]) => Promise<unknown>>;
    for (const [method, ...args] of FIRST_CALLS) {
        const answer = methods[method](...args);
        // A failure is reported to the block that takes it; one left untaken is not a fault.
        answer.catch(() => {});
        const key = keyOf(method, args);
        waiting.set(key, [...(waiting.get(key) ?? []), answer]);
    }
    const served = Object.fromEntries(
        [...new Set(FIRST_CALLS.map(([method]) => method))].map((method) => [
            method,
            (...args: unknown[]) => waiting.get(keyOf(method, args))?.shift() ?? methods[method](...args),
        ]),
    );
    return { api: { ...api, ...served } as DesktopApi, finish: () => waiting.clear() };
}
