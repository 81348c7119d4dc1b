// The renderer log: every UI log line goes raw to the native log and, redacted,
// into a small in-memory ring that feeds the feedback diagnostics.

import { errorText } from "./errorText";
import { redact } from "./redact";

export type RendererLogLevel = "warn" | "error";

export type LogContextValue = string | number | boolean | null | undefined;
export type LogContext = string | Readonly<Record<string, LogContextValue>>;

export interface RendererLogEntry {
    level: RendererLogLevel;
    message: string;
    createdAt: string;
    context?: string;
}

export type RendererLogSink = (
    level: RendererLogLevel,
    message: string,
    context: string | undefined,
) => Promise<unknown>;

const RING_CAPACITY = 20;
const DIAGNOSTIC_ENTRIES = 8;

/** A record becomes name=value pairs in field order; absent values are skipped. */
export function flattenLogContext(context: LogContext | undefined): string {
    if (context === undefined) {
        return "";
    }
    if (typeof context === "string") {
        return context;
    }
    const pairs: string[] = [];
    for (const [name, value] of Object.entries(context)) {
        if (value === undefined) {
            continue;
        }
        pairs.push(`${name}=${value === null ? "null" : String(value)}`);
    }
    return pairs.join(" ");
}

export class RendererLog {
    private readonly entries: RendererLogEntry[] = [];

    constructor(
        private sink: RendererLogSink | null,
        private readonly now: () => Date = () => new Date(),
        private readonly consoleError: (...data: unknown[]) => void = (...data) => console.error(...data),
    ) {}

    setSink(sink: RendererLogSink | null): void {
        this.sink = sink;
    }

    /** Appends to the ring at once, then sends the raw line without waiting. */
    log(level: RendererLogLevel, message: string, context?: LogContext): void {
        const flattened = flattenLogContext(context);
        const entry: RendererLogEntry = { level, message: redact(message), createdAt: this.now().toISOString() };
        if (flattened !== "") {
            entry.context = redact(flattened);
        }
        this.entries.push(entry);
        if (this.entries.length > RING_CAPACITY) {
            this.entries.shift();
        }
        const sink = this.sink;
        if (sink === null) {
            return;
        }
        try {
            sink(level, message, flattened === "" ? undefined : flattened).catch((failure: unknown) => {
                this.consoleError("Marlinde renderer logging failed", errorText(failure));
            });
        } catch (failure) {
            this.consoleError("Marlinde renderer logging failed", errorText(failure));
        }
    }

    /** Copies of the whole ring, oldest first. */
    allEntries(): RendererLogEntry[] {
        return this.entries.map((entry) => ({ ...entry }));
    }

    /** Copies of the last entries that go into feedback diagnostics, oldest first. */
    recentEntriesForDiagnostics(): RendererLogEntry[] {
        return this.entries.slice(-DIAGNOSTIC_ENTRIES).map((entry) => ({ ...entry }));
    }
}
