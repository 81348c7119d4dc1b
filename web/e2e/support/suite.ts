// One browser per test file, one test host (or more) per test, and the pages a
// test opened closed after it with no console error, page error or policy
// violation left over; hosts are stopped, and fail the test on a native fault.
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import { launchBrowser, openUi, type Browser, type UiPage } from "./browser";
import { UiHost } from "./uiHost";

export interface Suite {
    startHost: (options?: Parameters<typeof UiHost.start>[0]) => Promise<UiHost>;
    open: (host: UiHost, options?: Parameters<typeof openUi>[2]) => Promise<UiPage>;
    /** Runs after the test, before its hosts stop (servers a test started). */
    onCleanup: (step: () => Promise<void> | void) => void;
}

export function useBrowserSuite(): Suite {
    let browser: Browser;
    const hosts: UiHost[] = [];
    const pages: UiPage[] = [];
    const cleanups: (() => Promise<void> | void)[] = [];

    beforeAll(async () => {
        browser = await launchBrowser();
    });
    afterAll(async () => {
        await browser?.close();
    });
    afterEach(async () => {
        const problems: string[] = [];
        for (const { page, problems: found } of pages.splice(0)) {
            problems.push(...found);
            await page.close();
        }
        for (const step of cleanups.splice(0).reverse()) await step();
        for (const host of hosts.splice(0)) await host.stop();
        expect(problems).toEqual([]);
    });

    return {
        startHost: async (options) => {
            const host = await UiHost.start(options);
            hosts.push(host);
            return host;
        },
        open: async (host, options) => {
            const ui = await openUi(browser, host, options);
            pages.push(ui);
            return ui;
        },
        onCleanup: (step) => {
            cleanups.push(step);
        },
    };
}
