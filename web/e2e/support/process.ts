// Child programs of a run: started with a time limit on their first line of
// output, stopped by their own id, with their standard error kept so that a
// sanitizer report or a crash fails the test that caused it.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createInterface } from "node:readline";

// Limits for a heavily loaded machine, where a sanitizer build starts slowly.
const START_LIMIT_MS = 60_000;
const RUN_LIMIT_MS = 120_000;

export interface Started {
    child: ChildProcessWithoutNullStreams;
    /** The lines of standard output read so far, first ones included. */
    lines: string[];
    stderr: () => string;
    /** Ends the program with SIGTERM (SIGKILL after `graceMs`) and waits for it. */
    stop: (graceMs?: number) => Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
}

export async function startProgram(
    program: string,
    args: string[],
    options: { env?: Record<string, string>; lines?: number; timeoutMs?: number; cwd?: string } = {},
): Promise<Started> {
    const wanted = options.lines ?? 1;
    const child = spawn(program, args, {
        env: { ...process.env, ...options.env },
        cwd: options.cwd,
        stdio: ["pipe", "pipe", "pipe"],
    });
    let errors = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk: string) => {
        errors += chunk;
    });
    const lines: string[] = [];
    const reader = createInterface({ input: child.stdout });
    const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) =>
        child.once("exit", (code, signal) => resolve({ code, signal })),
    );
    const limit = options.timeoutMs ?? START_LIMIT_MS;
    await new Promise<void>((resolve, reject) => {
        const timer = setTimeout(() => {
            child.kill("SIGKILL");
            reject(new Error(`${program} printed no start line within ${limit} ms: ${errors}`));
        }, limit);
        reader.on("line", (line) => {
            lines.push(line);
            if (lines.length === wanted) {
                clearTimeout(timer);
                resolve();
            }
        });
        void exited.then(({ code, signal }) => {
            clearTimeout(timer);
            reject(new Error(`${program} ended before starting (code ${code}, signal ${signal}): ${errors}`));
        });
    });
    let stopping: Promise<{ code: number | null; signal: NodeJS.Signals | null }> | null = null;
    const stop = (graceMs = 10000) => {
        stopping ??= (async () => {
            if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
            const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
            const outcome = await exited;
            clearTimeout(timer);
            return outcome;
        })();
        return stopping;
    };
    return { child, lines, stderr: () => errors, stop };
}

/** Sanitizer and crash reports in a program's standard error. */
export function nativeFaults(stderr: string): string[] {
    return stderr
        .split("\n")
        .filter((line) =>
            /ERROR: (Address|Leak|Thread|UndefinedBehavior)Sanitizer|runtime error:|SUMMARY: /.test(line),
        );
}

/** Runs a program to its end, within a time limit. */
export async function runProgram(
    program: string,
    args: string[],
    options: { env?: Record<string, string>; timeoutMs?: number } = {},
): Promise<{ code: number | null; stdout: string; stderr: string }> {
    const child = spawn(program, args, { env: { ...process.env, ...options.env }, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.setEncoding("utf8").on("data", (chunk: string) => (stdout += chunk));
    child.stderr.setEncoding("utf8").on("data", (chunk: string) => (stderr += chunk));
    const timer = setTimeout(() => child.kill("SIGKILL"), options.timeoutMs ?? RUN_LIMIT_MS);
    const code = await new Promise<number | null>((resolve) => child.once("exit", (exitCode) => resolve(exitCode)));
    clearTimeout(timer);
    return { code, stdout, stderr };
}
