// The UI test host on a temporary profile: the real command dispatcher behind
// HTTP, with its fakes steered and its call log read through its routes.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect } from "vitest";
import { paths } from "./env";
import { nativeFaults, startProgram, type Started } from "./process";

export interface Call {
    name: string;
    args: Record<string, unknown>;
    window: "main" | "quick-capture" | typeof TEST_WINDOW;
    /** The page load that made the call; absent on the test's own calls. */
    page?: string;
}

/** The window label of the calls a test makes itself, left out of `calls()`. */
const TEST_WINDOW = "test-driver";

export interface ShownDialog {
    kind: "save" | "open";
    filters: { name: string; extensions: string[] }[];
    proposedName: string;
    multiple: boolean;
}

export type DialogAnswer = { paths: string[] } | { cancel: true } | { gone: true };

const REQUEST_TIMEOUT_MS = 120_000;
const STOP_GRACE_MS = 60000;

export class UiHost {
    private constructor(
        readonly base: string,
        /** The profile's folder: the database and its attachments. */
        readonly dir: string,
        readonly db: string,
        private readonly program: Started,
        private readonly ownsDir: boolean,
    ) {}

    static async start(options: { env?: Record<string, string>; args?: string[]; dir?: string } = {}): Promise<UiHost> {
        const dir = options.dir ?? mkdtempSync(join(tmpdir(), "marlinde-e2e-"));
        const db = join(dir, "marlinde.sqlite");
        const program = await startProgram(paths.uiHost, ["--db", db, "--dist", paths.dist, ...(options.args ?? [])], {
            env: { ASAN_OPTIONS: "detect_leaks=0", ...options.env },
        });
        const base = program.lines[0] ?? "";
        if (!base.startsWith("http://127.0.0.1:")) throw new Error(`unexpected start line: ${base}`);
        return new UiHost(base, dir, db, program, options.dir === undefined);
    }

    private async request(path: string, init?: { method?: string; body?: unknown }): Promise<unknown> {
        const response = await fetch(this.base + path, {
            method: init?.method ?? (init?.body === undefined ? "GET" : "POST"),
            headers: { "Content-Type": "application/json" },
            body: init?.body === undefined ? undefined : JSON.stringify(init.body),
            signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
        });
        const text = await response.text();
        if (!response.ok) throw new Error(`${path} answered ${response.status}: ${text}`);
        return JSON.parse(text);
    }

    /** The pages' calls, in order. */
    async calls(): Promise<Call[]> {
        return ((await this.request("/calls")) as Call[]).filter((call) => call.window !== TEST_WINDOW);
    }

    /** Every call, the test's own ones included, in the order the host received them. */
    async allCalls(): Promise<Call[]> {
        return (await this.request("/calls")) as Call[];
    }

    /** The argument objects of every call of one command, in order. */
    async argsOf(name: string): Promise<Record<string, unknown>[]> {
        return (await this.calls()).filter((call) => call.name === name).map((call) => call.args);
    }

    async opened(): Promise<string[]> {
        return (await this.request("/opened")) as string[];
    }

    async emitted(): Promise<{ event: string; payload: unknown }[]> {
        return (await this.request("/emitted")) as { event: string; payload: unknown }[];
    }

    async windows(): Promise<{ operation: string; window: string }[]> {
        return (await this.request("/windows")) as { operation: string; window: string }[];
    }

    async dialogs(): Promise<ShownDialog[]> {
        return (await this.request("/control/dialogs")) as ShownDialog[];
    }

    async answerNextDialog(answer: DialogAnswer): Promise<void> {
        const body = "paths" in answer ? { paths: answer.paths } : "gone" in answer ? { gone: true } : {};
        await this.request("/control/dialog", { body });
    }

    async failOpener(failure: string | null): Promise<void> {
        await this.request("/control/opener", { body: failure === null ? {} : { failure } });
    }

    async drop(type: "enter" | "over" | "leave" | "drop", dropped: string[]): Promise<void> {
        await this.request("/control/drop", { body: { type, paths: dropped } });
    }

    async seed(snapshot: unknown): Promise<void> {
        await this.request("/control/seed", { body: snapshot });
    }

    /** Runs a command as a page would, outside any page. */
    async invoke<T = unknown>(
        name: string,
        args: Record<string, unknown> = {},
        window: string = TEST_WINDOW,
    ): Promise<T> {
        const answer = (await this.request("/invoke", { body: { name, args, window } })) as
            { ok: true; value: T } | { ok: false; error: string };
        if (!answer.ok) throw new Error(`${name} failed: ${answer.error}`);
        return answer.value;
    }

    /** Stops the host and fails when it reported a sanitizer error or crashed. */
    async stop(): Promise<void> {
        // The host answers the commands still queued before it ends; in the
        // sanitizer build a few lists of 10,000 items take tens of seconds.
        const outcome = await this.program.stop(STOP_GRACE_MS);
        if (this.ownsDir) rmSync(this.dir, { recursive: true, force: true });
        const faults = nativeFaults(this.program.stderr());
        if (faults.length > 0) throw new Error(`the UI test host reported faults:\n${this.program.stderr()}`);
        if (outcome.code !== 0) throw new Error(`the UI test host ended with ${outcome.code ?? outcome.signal}`);
    }
}

/** The command-line program on the host's profile, as a second process sharing it. */
export async function cliOnProfile(host: UiHost, args: string[]): Promise<unknown> {
    const { runProgram } = await import("./process");
    const run = await runProgram(paths.cli, [...args, "--db", host.db], { env: { ASAN_OPTIONS: "detect_leaks=0" } });
    if (run.code !== 0) throw new Error(`marlinde ${args.join(" ")} failed (${run.code}): ${run.stderr}${run.stdout}`);
    return JSON.parse(run.stdout.trim().split("\n").at(-1) ?? "null");
}

/**
 * Waits until the page has asked for both reloads that follow a change it made with `command`:
 * the command's own and its change event's, five lists each (without a Space filter). Overlapping
 * reloads are not sequenced, the one answering last wins; a test that changes the view right after
 * a change waits for this first, so that neither reload lands over the new view.
 */
export async function reloadsAsked(host: UiHost, command: string): Promise<void> {
    const listsSince = async () => {
        const names = (await host.calls()).map((call) => call.name);
        const at = names.lastIndexOf(command);
        return at < 0 ? 0 : names.slice(at + 1).filter((name) => name === "list_items").length;
    };
    await expect.poll(listsSince).toBeGreaterThanOrEqual(10);
}
