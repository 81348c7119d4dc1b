// The built page under the desktop program's content-security policy, in
// Chromium: it must render both surfaces without a single policy violation.
import { mkdtempSync, readFileSync, readdirSync, rmSync, mkdirSync, existsSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { memoryHostScript } from "./support/memoryHost";

const CHROMIUM = "/usr/bin/chromium";
const MIME: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

const webRoot = join(import.meta.dirname, "..");

// The policy the desktop program sends with its pages, taken from its
// configuration header (the string literals of kContentSecurityPolicy, joined).
function desktopContentSecurityPolicy(): string {
    const header = readFileSync(join(webRoot, "..", "src", "desktop_shell", "app_config", "app_config.hpp"), "utf8");
    const declaration = /kContentSecurityPolicy\s*=((?:\s*"[^"\\]*")+)\s*;/.exec(header);
    const literals = declaration?.[1];
    if (literals === undefined) {
        throw new Error("app_config.hpp declares no kContentSecurityPolicy");
    }
    return [...literals.matchAll(/"([^"\\]*)"/g)].map((literal) => literal[1] ?? "").join("");
}
const CONTENT_SECURITY_POLICY = desktopContentSecurityPolicy();

let outDir = "";
let server: Server;
let origin = "";
let browser: Browser;

function record(id: string, extra: Record<string, unknown> = {}) {
    return {
        id,
        body: `Body of ${id}`,
        bodyFormat: "plain",
        status: "inbox",
        kind: "plain",
        queueId: "inbox",
        spaceId: "space_general",
        spaceName: "General",
        sortKey: id,
        source: "desktop_hotkey",
        createdAt: "2026-01-31T08:15:30.123456789+00:00",
        updatedAt: "2026-01-31T08:15:30+00:00",
        deletedAt: null,
        purgeAfter: null,
        starredAt: null,
        assets: [],
        ...extra,
    };
}

const seed = {
    items: [
        record("item_1", {
            body: "Buy milk and <b>bread</b> \u202Eevil\u202C",
            starredAt: "2026-01-31T09:00:00+00:00",
        }),
        record("item_2", {
            body: "? Is the report due Friday?",
            kind: "question",
            queueId: "questions",
            spaceId: "space_work",
            spaceName: "Work",
        }),
        record("item_3", { body: "A".repeat(400), spaceId: "space_work", spaceName: "Work" }),
        record("item_4", { body: "Deleted one", status: "deleted", deletedAt: "2026-01-31T10:00:00+00:00" }),
    ],
    spaces: [
        {
            id: "space_general",
            name: "General",
            spaceTypeId: "space_type_other",
            status: "active",
            isSystem: true,
            createdAt: "",
            updatedAt: "",
            archivedAt: null,
        },
        {
            id: "space_work",
            name: "Work",
            spaceTypeId: "space_type_work",
            status: "active",
            isSystem: false,
            createdAt: "",
            updatedAt: "",
            archivedAt: null,
        },
    ],
    spaceTypes: [
        {
            id: "space_type_work",
            name: "Work",
            sortOrder: 10,
            status: "active",
            isSystem: true,
            createdAt: "",
            updatedAt: "",
            archivedAt: null,
        },
        {
            id: "space_type_other",
            name: "Other",
            sortOrder: 70,
            status: "active",
            isSystem: true,
            createdAt: "",
            updatedAt: "",
            archivedAt: null,
        },
    ],
};

beforeAll(async () => {
    expect(existsSync(CHROMIUM), `${CHROMIUM} is required (Debian package chromium)`).toBe(true);
    outDir = mkdtempSync(join(tmpdir(), "marlinde-web-dist-"));
    await build({ root: webRoot, logLevel: "error", build: { outDir, emptyOutDir: true } });
    server = createServer((request, response) => {
        const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
        const file = join(outDir, path === "/" ? "index.html" : path);
        if (!file.startsWith(outDir) || !existsSync(file)) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {
            "Content-Type": MIME[extname(file)] ?? "application/octet-stream",
            "Content-Security-Policy": CONTENT_SECURITY_POLICY,
        });
        response.end(readFileSync(file));
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    const address = server.address();
    origin = `http://127.0.0.1:${typeof address === "object" && address !== null ? address.port : 0}`;
    browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox"], timeout: 120_000 });
}, 300_000);

afterAll(async () => {
    await browser?.close();
    server?.close();
    if (outDir !== "") rmSync(outDir, { recursive: true, force: true });
});

async function openPage(
    hash: string,
    withHost: boolean,
    width = 1120,
    height = 720,
): Promise<{ page: Page; problems: string[] }> {
    const context = await browser.newContext({ viewport: { width, height } });
    context.setDefaultTimeout(60_000);
    const page = await context.newPage();
    const problems: string[] = [];
    await page.addInitScript(() => {
        document.addEventListener("securitypolicyviolation", (event) => {
            (globalThis as unknown as { __violations: string[] }).__violations ??= [];
            (globalThis as unknown as { __violations: string[] }).__violations.push(
                `${event.violatedDirective} ${event.blockedURI}`,
            );
        });
    });
    if (withHost) await page.addInitScript(memoryHostScript(seed));
    page.on("console", (message) => {
        if (message.type() === "error" && !/renderer logging failed/.test(message.text()))
            problems.push(message.text());
    });
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`${origin}/index.html${hash}`);
    return { page, problems };
}

async function violations(page: Page): Promise<string[]> {
    return page.evaluate(() => (globalThis as unknown as { __violations?: string[] }).__violations ?? []);
}

async function screenshot(page: Page, name: string) {
    const dir = process.env.MARLINDE_SCREENSHOT_DIR;
    if (dir === undefined || dir === "") return;
    mkdirSync(dir, { recursive: true });
    await page.screenshot({ path: join(dir, `${name}.png`) });
}

describe("built page under the content-security policy", () => {
    it("loads the UI as one classic script started after parsing, which Chromium keeps compiled between loads", () => {
        const html = readFileSync(join(outDir, "index.html"), "utf8");
        expect([...html.matchAll(/<script[^>]*>/g)].map((tag) => tag[0])).toEqual([
            expect.stringMatching(
                /^<script defer src="\.\/start\.js" data-page-script="\.\/assets\/index-[\w-]+\.js">$/,
            ),
        ]);
        expect(readdirSync(join(outDir, "assets")).filter((name) => name.endsWith(".js"))).toHaveLength(1);
    });

    it("renders the workbench outside a host, with every command failing quietly", async () => {
        const { page, problems } = await openPage("", false);
        await expect.poll(() => page.getByRole("complementary", { name: "Queues" }).isVisible()).toBe(true);
        // No list answers, so no count is shown and the list offers to try again, rather than an empty inbox.
        await expect.poll(() => page.getByRole("button", { name: "Try again" }).isVisible()).toBe(true);
        expect(await page.getByRole("button", { name: "Inbox", exact: true }).isVisible()).toBe(true);
        await page.getByRole("button", { name: "Quick capture" }).click();
        expect(await page.getByText("Quick Capture needs the Marlinde desktop program").isVisible()).toBe(true);
        expect(await page.evaluate(() => document.body.dataset.surface)).toBe("workbench");
        expect(await violations(page)).toEqual([]);
        expect(problems).toEqual([]);
        // The policy is in force: a style attribute written as markup is refused.
        await page.evaluate(() => document.body.setAttribute("style", "color: red"));
        await expect.poll(() => violations(page)).toEqual([expect.stringMatching(/^style-src/)]);
        await page.context().close();
    });

    it("shows the host's data with markup as text and floating pickers placed through the CSS object model", async () => {
        const { page, problems } = await openPage("", true);
        const inbox = page.getByRole("button", { name: "Inbox 2" });
        await expect.poll(() => inbox.isVisible()).toBe(true);
        expect(await page.getByRole("button", { name: "Questions 1" }).isVisible()).toBe(true);
        expect(await page.getByRole("button", { name: "Insights 4" }).isVisible()).toBe(true);
        expect(await page.locator("b").count()).toBe(0);
        expect(await page.getByRole("article", { name: "Current item card" }).innerText()).toContain("<b>bread</b>");
        await page.getByRole("button", { name: "Space filters" }).click();
        const picker = page.getByRole("dialog", { name: "Space filters picker" });
        await expect.poll(() => picker.isVisible()).toBe(true);
        const box = await page.locator(".workbench-space-filter-floating").boundingBox();
        expect(box?.width).toBe(340);
        await screenshot(page, "workbench-filter-picker");
        await page.keyboard.press("Escape");
        await expect.poll(() => picker.isVisible()).toBe(false);
        await screenshot(page, "workbench-1120");
        expect(await violations(page)).toEqual([]);
        expect(problems).toEqual([]);
        await page.context().close();
    });

    it("reorders rows by keyboard and by pointer drag, and a click still selects", async () => {
        const { page, problems } = await openPage("", true);
        const calls = () =>
            page.evaluate(() =>
                (
                    globalThis as unknown as { __memoryHostCalls: { name: string; args: Record<string, unknown> }[] }
                ).__memoryHostCalls
                    .filter((call) => call.name === "reorder_items")
                    .map((call) => call.args),
            );
        const rows = page.locator(".item-list .item-row");
        await expect.poll(() => rows.count()).toBe(2);
        await rows.nth(1).focus();
        // At a person's pace: the drag measures the rows after it is picked up.
        for (const key of ["Space", "ArrowUp", "Space"]) {
            await page.keyboard.press(key);
            await page.waitForTimeout(150);
        }
        await expect.poll(calls).toEqual([{ queueId: "inbox", spaceId: null, itemIds: ["item_3", "item_1"] }]);
        await expect.poll(() => page.getByText("Capture order saved").isVisible()).toBe(true);

        const first = await rows.nth(0).boundingBox();
        const second = await rows.nth(1).boundingBox();
        if (first === null || second === null) throw new Error("rows have no box");
        await page.mouse.move(first.x + 40, first.y + first.height / 2);
        await page.mouse.down();
        for (let step = 1; step <= 10; step += 1) {
            await page.mouse.move(first.x + 40, first.y + first.height / 2 + (step * (second.y - first.y)) / 10);
        }
        await page.mouse.up();
        await expect.poll(async () => (await calls()).length).toBe(2);
        expect((await calls())[1]?.itemIds).toEqual(["item_1", "item_3"]);

        await rows.nth(1).click();
        await expect.poll(() => rows.nth(1).getAttribute("class")).toContain("selected");
        expect(await calls()).toHaveLength(2);
        expect(await violations(page)).toEqual([]);
        expect(problems).toEqual([]);
        await page.context().close();
    });

    it("shows the settings panels, the feedback dialog and the insights with their bars", async () => {
        const { page, problems } = await openPage("", true);
        // The automatic check runs once the version is known: an update is available.
        const system = page.getByRole("button", { name: "System 1 alert" });
        await expect.poll(() => system.isVisible()).toBe(true);
        await system.click();
        await page
            .getByRole("region", { name: "System summary" })
            .getByRole("button", { name: "Open Settings" })
            .click();
        const updates = page.getByRole("region", { name: "Marlinde updates" });
        await expect.poll(() => updates.getByText("Faster <i>sync</i>.").isVisible()).toBe(true);
        expect(await page.locator(".update-notes i").count()).toBe(0);
        expect(await updates.getByRole("button", { name: "Download Windows installer" }).isVisible()).toBe(true);
        await screenshot(page, "settings");

        await page.getByRole("button", { name: "Send feedback" }).click();
        const dialog = page.getByRole("dialog", { name: "Send feedback" });
        // Sizes are the native side's to refuse (the end-to-end suite sends one it refuses).
        await dialog.getByRole("textbox", { name: "Feedback message" }).fill("Works well");
        await dialog.getByRole("checkbox", { name: "Include diagnostics" }).check();
        await dialog.getByText("Diagnostics preview").first().click();
        await screenshot(page, "feedback-dialog");
        await dialog.getByRole("button", { name: "Submit feedback" }).click();
        await expect
            .poll(() =>
                page.getByRole("region", { name: "Feedback" }).getByText("Feedback sent. Reference: FB-1.").isVisible(),
            )
            .toBe(true);

        await page.getByRole("button", { name: "Insights 4" }).click();
        await page.getByRole("button", { name: "All time" }).click();
        await page.getByRole("button", { name: "Reveal local signals" }).click();
        const bars = page.locator(".insights-chart-bar");
        await expect.poll(() => bars.count()).toBeGreaterThan(29);
        const heights = await bars.evaluateAll((nodes) =>
            nodes.map((node) => (node as HTMLElement).getBoundingClientRect().height),
        );
        expect(Math.max(...heights)).toBe(48);
        expect(Math.min(...heights)).toBe(4);
        await screenshot(page, "insights");
        expect(await violations(page)).toEqual([]);
        expect(problems).toEqual([]);
        await page.context().close();
    });

    it("switches to Quick Capture by hash, and back", async () => {
        const { page, problems } = await openPage("#/quick-capture", true, 640, 280);
        await expect.poll(() => page.getByRole("textbox", { name: "Quick capture" }).isVisible()).toBe(true);
        expect(await page.evaluate(() => document.body.dataset.surface)).toBe("quick-capture");
        expect(await page.getByRole("button", { name: "Space: General" }).isVisible()).toBe(true);
        await screenshot(page, "quick-capture");
        await page.evaluate(() => (window.location.hash = "#/QUICK-CAPTURE"));
        await expect.poll(() => page.evaluate(() => document.body.dataset.surface)).toBe("workbench");
        expect(await violations(page)).toEqual([]);
        expect(problems).toEqual([]);
        await page.context().close();
    });
});
