// Debian's Chromium, headless, with a fresh profile folder per launch, and the
// pages of the UI opened on a test host with every console error, page error
// and content-security-policy violation collected.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Locator, type Page } from "playwright-core";
import { expect } from "vitest";
import { paths } from "./env";
import { contentOf, cropPixels, decodePng } from "./png";
import type { UiHost } from "./uiHost";

const FLAGS = [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
];

/** Every Playwright wait of these suites ends after this long (a limit for a heavily loaded machine). */
export const WAIT_MS = 60_000;

export interface Browser {
    context: BrowserContext;
    close: () => Promise<void>;
}

export async function launchBrowser(): Promise<Browser> {
    const profile = mkdtempSync(join(tmpdir(), "marlinde-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: paths.chromium,
        headless: true,
        args: FLAGS,
        viewport: { width: 1120, height: 720 },
        // Times and dates on screen do not depend on the machine's settings.
        locale: "en-US",
        timezoneId: "UTC",
        timeout: 120_000,
    });
    context.setDefaultTimeout(WAIT_MS);
    context.setDefaultNavigationTimeout(WAIT_MS);
    return {
        context,
        close: async () => {
            await context.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

export interface UiPage {
    page: Page;
    /** Console errors, uncaught page errors and policy violations so far. */
    problems: string[];
}

/** Opens the page of `host` (the workbench, or a hash such as "#/quick-capture"). */
export async function openUi(
    browser: Browser,
    host: UiHost,
    options: {
        hash?: string;
        width?: number;
        height?: number;
        expectedErrors?: RegExp[];
        /** Runs before the page loads (a fixed clock, for instance). */
        beforeLoad?: (page: Page) => Promise<void>;
    } = {},
): Promise<UiPage> {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: options.width ?? 1120, height: options.height ?? 720 });
    const problems: string[] = [];
    const expected = options.expectedErrors ?? [];
    await page.exposeFunction("__reportViolation", (text: string) => problems.push(`CSP: ${text}`));
    await page.addInitScript(() => {
        document.addEventListener("securitypolicyviolation", (event) => {
            (globalThis as unknown as { __reportViolation: (text: string) => void }).__reportViolation(
                `${event.violatedDirective} ${event.blockedURI}`,
            );
        });
    });
    page.on("console", (message) => {
        if (message.type() !== "error") return;
        const text = message.text();
        if (!expected.some((pattern) => pattern.test(text))) problems.push(`console: ${text}`);
    });
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    await options.beforeLoad?.(page);
    await page.goto(`${host.base}/${options.hash ?? ""}`);
    return { page, problems };
}

/** Presses keys one after the other at a person's pace (the drag sensor measures between them). */
export async function pressKeys(page: Page, keys: string[], gapMs = 150): Promise<void> {
    for (const key of keys) {
        await page.keyboard.press(key);
        await page.waitForTimeout(gapMs);
    }
}

/** The status line under the window title. */
export function statusLine(page: Page): Locator {
    return page.locator(".window-chrome .window-title-block p");
}

/**
 * Writes the view to <build>/e2e/screenshots/<name>.png, to be looked at, and
 * fails when the picture is the viewport's size but blank or nearly so, or
 * when one of the elements in `shows` is not drawn in it: its box in the
 * picture must hold more than the one or two colours of an empty surface.
 */
export async function screenshot(
    page: Page,
    name: string,
    options: { fullPage?: boolean; shows?: Locator[] } = {},
): Promise<void> {
    const boxes = [];
    for (const shown of options.shows ?? []) boxes.push({ shown, box: await shown.boundingBox() });
    const file = await page.screenshot({ path: join(paths.screenshots, `${name}.png`), fullPage: options.fullPage });
    const pixels = decodePng(file);
    const viewport = page.viewportSize();
    if (!options.fullPage) expect([pixels.width, pixels.height], name).toEqual([viewport?.width, viewport?.height]);
    const content = contentOf(pixels);
    expect(content.colours, `${name}: colours`).toBeGreaterThan(16);
    expect(content.offBackground, `${name}: share off the background`).toBeGreaterThan(0.01);
    for (const { shown, box } of boxes) {
        expect(box, `${name}: ${shown.toString()} has a box`).not.toBeNull();
        const region = contentOf(cropPixels(pixels, box!));
        expect(region.colours, `${name}: colours of ${shown.toString()}`).toBeGreaterThan(2);
    }
}

/**
 * Tabs forward until the focused element's accessible name matches, as a
 * keyboard user moves through the page; fails after `limit` presses.
 */
export async function tabTo(page: Page, name: string | RegExp, limit = 60): Promise<void> {
    for (let pressed = 0; pressed < limit; pressed += 1) {
        const focused = await page.evaluate(() => {
            const element = document.activeElement as HTMLElement | null;
            if (element === null) return "";
            return element.getAttribute("aria-label") ?? element.innerText ?? "";
        });
        if (typeof name === "string" ? focused.trim() === name : name.test(focused)) return;
        await page.keyboard.press("Tab");
    }
    throw new Error(`no element named ${String(name)} within ${limit} Tab presses`);
}
