import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { FirstScreenTemplate } from "./src/features/workbench/firstScreen";

// The page is served by the desktop program under its own scheme with a strict
// content-security policy (scripts and styles from the page's origin only), so
// the build must emit no inline script: no module-preload helper, relative
// asset URLs that work under any origin.
//
// The UI is one classic script, started after parsing like a module script
// would be: Chromium keeps the compiled code of a classic script between page loads
// but compiled the module scripts anew on every load (about 80 ms of the first
// row with 10,000 items). The panels that the first display does not show stay
// unevaluated until they are first imported.
export default defineConfig({
    base: "./",
    plugins: [react(), classicEntryScript(), firstScreenTemplate()],
    build: {
        outDir: "dist",
        emptyOutDir: true,
        modulePreload: false,
        assetsInlineLimit: 0,
        sourcemap: false,
        target: "es2022",
        cssCodeSplit: false,
        // Vite's on-demand imports read import.meta to find their chunks' URLs; a
        // classic script has no import.meta, and one script has no chunks to find.
        rollupOptions: { output: { format: "iife" }, transform: { define: { "import.meta": "{}" } } },
    },
    // Limits for a machine loaded several times over by other work, where a test
    // can take many times its usual time; a passing run never comes near them.
    test: {
        include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tests/**/*.test.ts"],
        environment: "node",
        testTimeout: 120_000,
        hookTimeout: 120_000,
        expect: { poll: { timeout: 60_000, interval: 50 } },
    },
});

// Vite writes the entry as a module script; the bundle is a classic one,
// preloaded and started by public/start.js (after the first paint when the
// document holds a first screen).
function classicEntryScript(): Plugin {
    const moduleScript = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
    return {
        name: "marlinde-classic-entry-script",
        apply: "build",
        transformIndexHtml: {
            order: "post",
            handler(html) {
                if (!moduleScript.test(html))
                    throw new Error("index.html: no entry module script to load as a classic script");
                return html.replace(moduleScript, '<script defer src="./start.js" data-page-script="$1"></script>');
            },
        },
    };
}

// The workbench's first screen, rendered from the page's own components, for
// the desktop program to write into the main window's first document
// (src/features/workbench/firstScreen.tsx).
function firstScreenTemplate(): Plugin {
    return {
        name: "marlinde-first-screen-template",
        apply: "build",
        async generateBundle() {
            const entry = fileURLToPath(new URL("./src/features/workbench/firstScreen.tsx", import.meta.url));
            const { module } = await runnerImport<{ firstScreenTemplate: () => FirstScreenTemplate }>(entry, {
                configFile: false,
                logLevel: "warn",
            });
            this.emitFile({
                type: "asset",
                fileName: "first-screen.json",
                source: JSON.stringify(module.firstScreenTemplate()),
            });
        },
    };
}
