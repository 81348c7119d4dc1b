// A scripted host bridge for tests: records every call and answers from a table.

import type { MarlindeNative, NativeEvent } from "./native";

// Test answers read their arguments loosely.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type AnswerFunction = (args: Record<string, any>) => unknown;
export type Answer = AnswerFunction | object | string | number | boolean | null;

export interface FakeNative extends MarlindeNative {
    calls: { name: string; args: Record<string, unknown> }[];
    answers: Map<string, Answer>;
    failures: Map<string, unknown>;
    emit(event: string, payload: unknown): void;
}

export function fakeNative(): FakeNative {
    const listeners = new Map<string, Set<(event: NativeEvent) => void>>();
    const fake: FakeNative = {
        calls: [],
        answers: new Map(),
        failures: new Map(),
        assetUrlPrefix: "marlinde-asset://localhost",
        invoke: async (name, args) => {
            fake.calls.push({ name, args });
            if (fake.failures.has(name)) {
                throw fake.failures.get(name);
            }
            const answer = fake.answers.get(name);
            return typeof answer === "function" ? (answer as AnswerFunction)(args) : (answer ?? null);
        },
        listen: async (event, handler) => {
            const set = listeners.get(event) ?? new Set();
            set.add(handler);
            listeners.set(event, set);
            return () => set.delete(handler);
        },
        emit: (event, payload) => {
            for (const handler of listeners.get(event) ?? []) {
                handler({ event, payload });
            }
        },
        window: {
            startDragging: async () => {},
            minimize: async () => {},
            toggleMaximize: async () => {},
            close: async () => {},
        },
        readClipboardImage: async () => Promise.reject("clipboard is empty"),
        onDragDrop: async () => () => {},
    };
    return fake;
}

/** Installs a fake as the page's host bridge for the duration of a test. */
export function installFakeNative(): { native: FakeNative; uninstall: () => void } {
    const native = fakeNative();
    globalThis.marlindeNative = native;
    return { native, uninstall: () => (globalThis.marlindeNative = undefined) };
}
