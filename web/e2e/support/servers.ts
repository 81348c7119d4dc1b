// Servers of a test on 127.0.0.1: a small HTTP endpoint whose answers the test
// sets (the update feed, the feedback endpoint), and the Cloud Sync test
// backend as its own program.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { paths } from "./env";
import { startProgram, type Started } from "./process";

export interface Received {
    method: string;
    path: string;
    headers: IncomingMessage["headers"];
    body: string;
}

export interface Answer {
    status: number;
    body?: string;
    type?: string;
}

export interface LocalServer {
    base: string;
    received: Received[];
    /** How the next requests are answered, by path. */
    answer: (path: string, answer: Answer) => void;
    close: () => Promise<void>;
}

export async function startLocalServer(): Promise<LocalServer> {
    const received: Received[] = [];
    const answers = new Map<string, Answer>();
    const server = createServer((request: IncomingMessage, response: ServerResponse) => {
        let body = "";
        request.setEncoding("utf8");
        request.on("data", (chunk: string) => (body += chunk));
        request.on("end", () => {
            const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
            received.push({ method: request.method ?? "", path, headers: request.headers, body });
            const answer = answers.get(path) ?? { status: 404, body: "not found" };
            response.writeHead(answer.status, { "Content-Type": answer.type ?? "application/json" });
            response.end(answer.body ?? "");
        });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    const address = server.address();
    const port = typeof address === "object" && address !== null ? address.port : 0;
    return {
        base: `http://127.0.0.1:${port}`,
        received,
        answer: (path, answer) => answers.set(path, answer),
        close: () =>
            new Promise<void>((resolve) => {
                server.closeAllConnections();
                server.close(() => resolve());
            }),
    };
}

export interface SyncBackend {
    apiBaseUrl: string;
    supabaseUrl: string;
    clientKey: string;
    /** The environment that points the program at this backend. */
    env: Record<string, string>;
    control: (method: string, path: string, body?: unknown) => Promise<unknown>;
    stop: () => Promise<void>;
}

export async function startSyncBackend(): Promise<SyncBackend> {
    const program: Started = await startProgram(paths.syncBackend, [], {
        lines: 2,
        env: { ASAN_OPTIONS: "detect_leaks=0" },
    });
    const base = program.lines[0] ?? "";
    const start = JSON.parse(program.lines[1] ?? "{}") as {
        apiBaseUrl: string;
        supabaseUrl: string;
        clientKey: string;
        controlSecret: string;
        controlPrefix: string;
    };
    return {
        apiBaseUrl: start.apiBaseUrl,
        supabaseUrl: start.supabaseUrl,
        clientKey: start.clientKey,
        env: {
            MARLINDE_SYNC_API_BASE_URL: start.apiBaseUrl,
            MARLINDE_SUPABASE_URL: start.supabaseUrl,
            MARLINDE_SUPABASE_PUBLISHABLE_KEY: start.clientKey,
        },
        control: async (method, path, body) => {
            const response = await fetch(`${base}${start.controlPrefix}${path}`, {
                method,
                headers: { "Content-Type": "application/json", "X-Control-Secret": start.controlSecret },
                body: body === undefined ? undefined : JSON.stringify(body),
                signal: AbortSignal.timeout(60_000),
            });
            const text = await response.text();
            if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${text}`);
            return text === "" ? null : JSON.parse(text);
        },
        stop: async () => {
            program.child.stdin.end();
            await program.stop();
        },
    };
}
