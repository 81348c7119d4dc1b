// The UI never builds markup from text or runs text as code: user text reaches
// the page only as text.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const webRoot = join(import.meta.dirname, "..");
const FORBIDDEN: [string, RegExp][] = [
    ["innerHTML", /\binnerHTML\b/],
    ["outerHTML", /\bouterHTML\b/],
    ["dangerouslySetInnerHTML", /\bdangerouslySetInnerHTML\b/],
    ["insertAdjacentHTML", /\binsertAdjacentHTML\b/],
    ["eval", /\beval\s*\(/],
    ["new Function", /\bnew\s+Function\b/],
    ["document.write", /\bdocument\s*\.\s*write(?:ln)?\s*\(/],
];

function sourceFiles(dir: string): string[] {
    return readdirSync(dir).flatMap((name) => {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) return sourceFiles(path);
        return /\.(tsx?|html)$/.test(name) ? [path] : [];
    });
}

describe("UI sources", () => {
    const files = [...sourceFiles(join(webRoot, "src")), join(webRoot, "index.html")];

    it("exist", () => {
        expect(files.length).toBeGreaterThan(10);
    });

    it("use no markup injection or code evaluation", () => {
        const offences: string[] = [];
        for (const file of files) {
            readFileSync(file, "utf8")
                .split("\n")
                .forEach((line, index) => {
                    for (const [name, pattern] of FORBIDDEN) {
                        if (pattern.test(line)) offences.push(`${relative(webRoot, file)}:${index + 1}: ${name}`);
                    }
                });
        }
        expect(offences).toEqual([]);
    });

    it("load no remote script or style", () => {
        const html = readFileSync(join(webRoot, "index.html"), "utf8");
        expect(html).not.toMatch(/<script(?![^>]*\bsrc="\/src\/)/);
        expect(html).not.toMatch(/https?:\/\//);
        expect(html).not.toMatch(/<style|style=/);
    });
});
