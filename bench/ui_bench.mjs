// UI benchmark: the built web UI in Debian's Chromium against the UI test host
// (Release) with 10,000 items in the inbox. Two figures, each over several
// runs: page load to the first row shown, and a keystroke in search to its
// results shown, less the 200 ms the search waits after the last keystroke.
//
//   node bench/ui_bench.mjs <ui host program> <built web UI folder>
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "../web/node_modules/playwright-core/index.mjs";

const [hostProgram, dist] = process.argv.slice(2);
if (!hostProgram || !dist) {
    console.error("usage: node bench/ui_bench.mjs <marlinde_ui_host> <web dist folder>");
    process.exit(2);
}
const ITEMS = 10_000;
const LOADS = 9;
const DEBOUNCE_MS = 200;
const QUERIES = ["zephyrine", "invoice", "passport", "weekly", "recipe", "chapter", "doctor", "printer", "garden"];
const WORDS = ["call", "email", "draft", "budget", "send", "check", "idea", "later", "book", "flight", "hotel",
    "read", "article", "design", "team", "weekly", "client", "invoice", "rent", "plants", "recipe", "dinner",
    "slides", "talk", "paper", "chapter", "outline", "library", "passport", "doctor", "coffee", "printer", "garden"];

function seedSnapshot() {
    const end = Date.parse("2026-03-15T12:00:00Z");
    const items = [];
    for (let i = 0; i < ITEMS; i += 1) {
        const words = [];
        for (let w = 0; w < 4 + (i % 20); w += 1) words.push(WORDS[(i * 7 + w * 13) % WORDS.length]);
        if (i % 1999 === 7) words.push("zephyrine");
        const at = new Date(end - (ITEMS - i) * 60_000).toISOString().replace("Z", "+00:00");
        const id = `item_bench_${String(i).padStart(5, "0")}`;
        items.push({
            id, body: words.join(" "), bodyFormat: "plain", status: "inbox", kind: "plain", queueId: "inbox",
            spaceId: "space_general", spaceName: "General", sortKey: `${at}:${id}`, source: "desktop_hotkey",
            createdAt: at, updatedAt: at, deletedAt: null, purgeAfter: null, starredAt: null, assets: [],
        });
    }
    return { payloadVersion: 6, createdAt: "2026-03-15T12:00:00.000+00:00", spaceTypes: [], spaces: [], items };
}

async function startHost(dir) {
    const child = spawn(hostProgram, ["--db", join(dir, "marlinde.sqlite"), "--dist", dist], { stdio: ["ignore", "pipe", "inherit"] });
    const base = await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error("the UI test host did not start within 30 s")), 30_000);
        createInterface({ input: child.stdout }).once("line", (line) => {
            clearTimeout(timer);
            resolve(line);
        });
        child.once("exit", (code) => reject(new Error(`the UI test host ended with ${code}`)));
    });
    return { child, base };
}

async function post(url, body) {
    const response = await fetch(url, {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
        signal: AbortSignal.timeout(120_000),
    });
    if (!response.ok) throw new Error(`${url}: ${response.status} ${await response.text()}`);
}

// Told by the page when its first row is there. Until then the benchmark
// leaves the page alone: the test driver's own script, which its locators put
// into the page, would otherwise be evaluated on the page's main thread in the
// middle of the measured span.
const FIRST_ROW_SHOWN = "marlinde-bench: first row shown";

// In the page: when the first queue row and each search result list appear,
// measured on the page's own clock from navigation start and from keydown.
function probe(firstRowShown) {
    // The previous query's results go first ("Searching..."); the new ones count.
    const marks = { firstRow: null, keydown: null, cleared: false, results: [] };
    globalThis.__benchMarks = marks;
    document.addEventListener("keydown", () => {
        marks.keydown = performance.now();
        marks.cleared = false;
    }, true);
    new MutationObserver(() => {
        if (marks.firstRow === null && document.querySelector(".item-list .item-row") !== null) {
            marks.firstRow = performance.now();
            console.log(firstRowShown);
        }
        if (marks.keydown === null) return;
        const shown = document.querySelector(".search-result-row") !== null;
        if (!shown) marks.cleared = true;
        else if (marks.cleared) {
            marks.results.push(performance.now() - marks.keydown);
            marks.keydown = null;
        }
    }).observe(document, { childList: true, subtree: true });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);

const dir = mkdtempSync(join(tmpdir(), "marlinde-ui-bench-"));
const profile = mkdtempSync(join(tmpdir(), "marlinde-ui-bench-chromium-"));
const host = await startHost(dir);
let context;
try {
    await post(`${host.base}/control/seed`, seedSnapshot());
    context = await chromium.launchPersistentContext(profile, {
        executablePath: "/usr/bin/chromium", headless: true, viewport: { width: 1120, height: 720 },
        args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync"],
    });
    context.setDefaultTimeout(30_000);
    await context.addInitScript(probe, FIRST_ROW_SHOWN);

    const loads = [];
    let page = null;
    for (let run = 0; run < LOADS; run += 1) {
        await page?.close();
        page = await context.newPage();
        const shown = page.waitForEvent("console", { predicate: (message) => message.text() === FIRST_ROW_SHOWN });
        await page.goto(host.base, { waitUntil: "commit" });
        await shown;
        await page.locator(".item-list .item-row").first().waitFor();
        await page.getByRole("button", { name: `Inbox ${ITEMS}` }).waitFor();
        loads.push(await page.evaluate(() => globalThis.__benchMarks.firstRow));
    }
    const searches = [];
    const search = page.getByRole("searchbox", { name: "Search captures" });
    for (const query of QUERIES) {
        await search.fill(query.slice(0, -1));
        await page.locator(".search-result-row").first().waitFor();
        await page.evaluate(() => (globalThis.__benchMarks.results = []));
        await search.press(query.at(-1));
        await page.waitForFunction(() => globalThis.__benchMarks.results.length > 0, null, { timeout: 30_000 });
        searches.push((await page.evaluate(() => globalThis.__benchMarks.results[0])) - DEBOUNCE_MS);
    }
    // Judged on the median; the maximum is shown beside it, and for the page
    // loads the first one on its own: a fresh browser profile with nothing
    // cached or compiled yet.
    const row = (name, values, target, extra = "") =>
        console.log(`${name.padEnd(46)} ${String(ITEMS).padStart(6)} items  median ${median(values).toFixed(0).padStart(4)} ms` +
            `  max ${max(values).toFixed(0).padStart(4)} ms${extra}  target < ${target} ms  ${median(values) < target ? "ok" : "OVER"}`);
    console.log(`UI benchmark (Chromium, ${LOADS} page loads, ${QUERIES.length} searches)`);
    row("page load -> first row shown", loads, 500, `  first load ${loads[0].toFixed(0).padStart(4)} ms`);
    row("search keystroke -> results shown, less 200 ms", searches, 300);
} finally {
    await context?.close();
    host.child.kill("SIGTERM");
    rmSync(dir, { recursive: true, force: true });
    rmSync(profile, { recursive: true, force: true });
}
