// Where the end-to-end runs find the built programs and the built page, and
// where they leave their screenshots. scripts/test sets MARLINDE_BUILD_DIR;
// a missing program fails the run rather than skipping it.
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";

export const CHROMIUM = "/usr/bin/chromium";

function buildDir(): string {
    const dir = process.env.MARLINDE_BUILD_DIR;
    if (dir === undefined || dir === "") throw new Error("MARLINDE_BUILD_DIR must name the CMake build folder");
    return dir;
}

function required(path: string, what: string): string {
    if (!existsSync(path)) throw new Error(`${what} is missing: ${path} (build it first)`);
    return path;
}

export const paths = {
    get uiHost() {
        return required(join(buildDir(), "tests/ui_host/marlinde_ui_host"), "the UI test host");
    },
    get dist() {
        return required(join(buildDir(), "web/dist/index.html"), "the built web UI") && join(buildDir(), "web/dist");
    },
    get syncBackend() {
        return required(join(buildDir(), "tests/sync_backend/marlinde_sync_backend_server"), "the sync test backend");
    },
    get cli() {
        return required(join(buildDir(), "src/bin/marlinde/marlinde"), "the command-line program");
    },
    get chromium() {
        return required(CHROMIUM, "Chromium (Debian package chromium)");
    },
    /** Where the screenshots of a run are kept to be looked at: <build>/e2e/screenshots. */
    get screenshots() {
        const dir = join(buildDir(), "e2e/screenshots");
        mkdirSync(dir, { recursive: true });
        return dir;
    },
};
