import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The page is served by the desktop program under its own scheme with a strict
// content-security policy (scripts and styles from the page's origin only), so
// the build must emit no inline script: no module-preload polyfill, relative
// asset URLs that work under any origin.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
    target: "es2022",
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tests/**/*.test.ts"],
    environment: "node",
    testTimeout: 20000,
  },
});
