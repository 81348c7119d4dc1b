import { describe, expect, it } from "vitest";
import { surfaceOfHash } from "./routing";

describe("surfaceOfHash", () => {
    it.each([
        ["#/quick-capture", "quick-capture"],
        ["#/quick-capture/", "workbench"],
        ["#/QUICK-CAPTURE", "workbench"],
        ["#quick-capture", "workbench"],
        ["", "workbench"],
        ["#/", "workbench"],
    ])("%j shows the %s", (hash, surface) => {
        expect(surfaceOfHash(hash)).toBe(surface);
    });
});
