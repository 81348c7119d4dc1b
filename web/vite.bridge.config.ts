import { defineConfig } from "vite";

// The bridge script (src/bridge/bridgeScript.ts) on its own, as one classic
// script that defines `marlindeBridgeScript` with the module's exports; each
// host embeds the text and runs it with its own install call inside a function
// of its own, so the name stays out of the page's global object. Not minified:
// it is what a page's developer tools show of the bridge.
export default defineConfig({
    build: {
        outDir: "dist-bridge",
        emptyOutDir: true,
        target: "es2022",
        minify: false,
        sourcemap: false,
        lib: {
            entry: "src/bridge/bridgeScript.ts",
            formats: ["iife"],
            name: "marlindeBridgeScript",
            fileName: () => "bridge-script.js",
        },
    },
});
