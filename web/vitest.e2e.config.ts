import { defineConfig } from "vitest/config";

// The browser end-to-end suites: Chromium against the UI test host on
// temporary profiles. Each file launches its own browser and hosts; a few
// files run at once. Every wait inside has its own limit, well under these.
export default defineConfig({
    test: {
        include: ["e2e/**/*.e2e.ts"],
        environment: "node",
        testTimeout: 120000,
        hookTimeout: 90000,
        maxWorkers: 3,
        expect: { poll: { timeout: 15000, interval: 50 } },
    },
});
