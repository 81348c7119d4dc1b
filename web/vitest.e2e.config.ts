import { defineConfig } from "vitest/config";

// The browser end-to-end suites: Chromium against the UI test host on
// temporary profiles. Each file launches its own browser and hosts; a few
// files run at once. Every wait inside polls for its state with its own limit,
// well under these. The limits are for a machine loaded several times over by
// other work, where a step can take many times its usual time; a passing run
// never comes near them, they only bound how long a broken one hangs.
export default defineConfig({
    test: {
        include: ["e2e/**/*.e2e.ts"],
        environment: "node",
        testTimeout: 600_000,
        hookTimeout: 300_000,
        maxWorkers: 3,
        expect: { poll: { timeout: 60_000, interval: 50 } },
    },
});
