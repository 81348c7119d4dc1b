// The bridge script as the web build compiles it, in Chromium, over the WebKit
// transport against a stand-in of the desktop program's native side that hands
// large answers over as that side does (src/desktop_shell/gtk/bridge.cpp and
// held_answer.cpp): whole, in parts, or as the name of the equal answer the page
// holds, forgetting that one when the page says it could not take it.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const CHROMIUM = "/usr/bin/chromium";
const webRoot = join(import.meta.dirname, "..");

let outDir = "";
let bridgeScript = "";
let browser: Browser;

beforeAll(async () => {
    expect(existsSync(CHROMIUM), `${CHROMIUM} is required (Debian package chromium)`).toBe(true);
    outDir = mkdtempSync(join(tmpdir(), "marlinde-bridge-script-"));
    await build({
        configFile: join(webRoot, "vite.bridge.config.ts"),
        root: webRoot,
        logLevel: "error",
        build: { outDir, emptyOutDir: true },
    });
    // Run as the hosts run it (src/desktop_shell/page_bridge/page_bridge.cpp).
    bridgeScript =
        '(() => {\n"use strict";\n' +
        readFileSync(join(outDir, "bridge-script.js"), "utf8") +
        '\nmarlindeBridgeScript.installWebKitBridge("marlinde-asset://localhost");\n})();\n';
    browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"], timeout: 120_000 });
}, 300_000);

afterAll(async () => {
    await browser?.close();
    if (outDir !== "") rmSync(outDir, { recursive: true, force: true });
});

interface StandIn {
    // The answers by command name, as JSON text.
    answers: Record<string, string>;
    // How each large answer went: "whole", "parts", "sameAs <id>"; "lost" for
    // one whose scripts never ran in this document, "short" for one that lost a part.
    went: string[];
    loseNext: "delivery" | "part" | null;
}

// The native side in the page: message handler "marlinde", answers from
// `standIn.answers`, large ones (1 KB and more here) handed over by evaluated
// scripts, lists in parts of about 1 KB.
function installStandIn() {
    const standIn: StandIn = { answers: {}, went: [], loseNext: null };
    Object.assign(globalThis, { standIn });
    let next = 0;
    let held: { id: number; wholeId: number; text: string } | null = null;
    const run = (script: string) => (0, eval)(script) as unknown;
    const answered = (id: number, took: unknown) => {
        if (took !== true && held !== null && (held.id === id || held.wholeId === id)) held = null;
    };
    const handOver = (id: number, text: string) => {
        const scripts: string[] = [];
        if (held !== null && held.text === text) {
            scripts.push(`__marlindeShell.deliverReply({"reply":${id},"sameAs":${held.id}});`);
            standIn.went.push(`sameAs ${held.id}`);
            held.id = id;
        } else {
            held = { id, wholeId: id, text };
            const elements = (JSON.parse(text) as unknown[]).map((element) => JSON.stringify(element));
            const parts: string[][] = [[]];
            for (const element of elements) {
                const part = parts.at(-1)!;
                if (part.join(",").length >= 1024) parts.push([element]);
                else part.push(element);
            }
            parts.forEach((part, at) => {
                const count = at + 1 === parts.length ? `,"parts":${parts.length}` : "";
                scripts.push(`__marlindeShell.deliverPart({"reply":${id},"part":[${part.join(",")}]${count}});`);
            });
            standIn.went.push(parts.length > 1 ? "parts" : "whole");
        }
        const lose = standIn.loseNext;
        standIn.loseNext = null;
        if (lose === "delivery") {
            standIn.went[standIn.went.length - 1] = "lost";
            return;
        }
        if (lose === "part" && scripts.length > 2) {
            scripts.splice(1, 1);
            standIn.went[standIn.went.length - 1] = "short";
        }
        // Each script runs in a task of its own; the last one's value says whether the page took it.
        scripts.forEach((script, at) =>
            setTimeout(() => {
                const took = run(script);
                if (at + 1 === scripts.length) answered(id, took);
            }, 0),
        );
    };
    const channel = {
        postMessage: async (message: string[]) => {
            const [operation, name = ""] = message;
            if (operation !== "invoke") return '{"ok":true,"value":null}';
            const text = standIn.answers[name];
            if (text === undefined) return JSON.stringify({ ok: false, error: `Command ${name} not found` });
            if (text.length < 1024) return `{"ok":true,"value":${text}}`;
            const id = ++next;
            handOver(id, text);
            return `{"deferred":${id}}`;
        },
    };
    Object.assign(globalThis, { webkit: { messageHandlers: { marlinde: channel } } });
}

function records(count: number, tag: string) {
    return Array.from({ length: count }, (_, i) => ({
        id: `item_${i}`,
        body: `Zürich 東京 🙂 "q" \\ ${tag}`,
        assets: [{ id: `asset_${i}`, sizeBytes: i }],
        starredAt: null,
    }));
}

async function openPage(): Promise<{ page: Page; problems: string[] }> {
    const page = await browser.newPage();
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.addInitScript(installStandIn);
    await page.addInitScript(bridgeScript);
    await page.goto("about:blank");
    await page.evaluate(
        (answers) => Object.assign((globalThis as unknown as { standIn: StandIn }).standIn.answers, answers),
        {
            inbox: JSON.stringify(records(200, "inbox")),
            trash: JSON.stringify(records(150, "trash")),
            version: '{"version":"0.3.0"}',
        },
    );
    return { page, problems };
}

describe("the bridge script's large answers, in Chromium", () => {
    it("reads lists in parts, answers equal ones with one frozen value and keeps it from any caller", async () => {
        const { page, problems } = await openPage();
        const result = await page.evaluate(async () => {
            const native = globalThis.marlindeNative!;
            const call = (name: string) => native.invoke(name, {}) as Promise<{ id: string; body: string }[]>;
            const standIn = (globalThis as unknown as { standIn: StandIn }).standIn;
            const first = await call("inbox");
            const together = await Promise.all([call("inbox"), call("inbox"), call("inbox")]);
            let mutation = "allowed";
            try {
                (() => {
                    "use strict";
                    together[1]![0]!.body = "changed by one caller";
                })();
            } catch (failure) {
                mutation = (failure as Error).name;
            }
            const other = await call("trash");
            const after = await call("inbox");
            return {
                went: standIn.went,
                same: together.every((list) => list === first),
                mutation,
                bodies: [first[0]!.body, together[2]![0]!.body, after[0]!.body],
                afterIsNative: JSON.stringify(after) === standIn.answers.inbox,
                other: [other.length, other[149]!.id],
                small: await native.invoke("version", {}),
            };
        });
        expect(result).toEqual({
            went: ["parts", "sameAs 1", "sameAs 2", "sameAs 3", "parts", "parts"],
            same: true,
            mutation: "TypeError",
            bodies: ['Zürich 東京 🙂 "q" \\ inbox', 'Zürich 東京 🙂 "q" \\ inbox', 'Zürich 東京 🙂 "q" \\ inbox'],
            afterIsNative: true,
            other: [150, "item_149"],
            small: { version: "0.3.0" },
        });
        expect(problems).toEqual([]);
        await page.close();
    });

    // A delivery the page never took (its scripts ran in a document being
    // replaced) or took short: the equal answer after it misses once, the page
    // says so, and the one after that goes whole again.
    it("recovers from a delivery it could not take", async () => {
        const { page, problems } = await openPage();
        const result = await page.evaluate(async () => {
            const native = globalThis.marlindeNative!;
            const standIn = (globalThis as unknown as { standIn: StandIn }).standIn;
            const outcome = (name: string) =>
                native.invoke(name, {}).then(
                    (list) => `${(list as unknown[]).length} items`,
                    (failure: unknown) => `failed: ${String(failure)}`,
                );
            await outcome("inbox");
            standIn.loseNext = "delivery";
            void outcome("trash");
            const outcomes = [await outcome("trash"), await outcome("trash"), await outcome("trash")];
            standIn.loseNext = "part";
            outcomes.push(await outcome("inbox"), await outcome("inbox"), await outcome("inbox"));
            return { went: standIn.went, outcomes };
        });
        expect(result).toEqual({
            went: ["parts", "lost", "sameAs 2", "parts", "sameAs 4", "short", "parts", "sameAs 7"],
            outcomes: [
                "failed: the answer did not reach the page",
                "150 items",
                "150 items",
                "failed: the answer did not reach the page",
                "200 items",
                "200 items",
            ],
        });
        expect(problems).toEqual([]);
        await page.close();
    });
});
