// Dead code fails the tests: every export of the web tree is used, by an import
// of another file or within its own. (The compiler and the linter find unused
// locals; an export that nothing uses they take for a module's interface.)
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const webRoot = join(import.meta.dirname, "..");
// Written by the contracts tool from the command table, whole.
const GENERATED = new Set([join(webRoot, "src", "contracts", "commands.ts")]);
// What runs on its own, loaded by no import: the bridge script, built into a
// script of its own and called by the hosts, and the first screen's template,
// which the web build runs (vite.config.ts).
const ENTRY_POINTS = new Set([
    join(webRoot, "src", "bridge", "bridgeScript.ts"),
    join(webRoot, "src", "features", "workbench", "firstScreen.tsx"),
]);

function sourceFiles(dir: string): string[] {
    return readdirSync(dir).flatMap((name) => {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) return sourceFiles(path);
        return /\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [path] : [];
    });
}

function resolveImport(from: string, specifier: string): string | null {
    if (!specifier.startsWith(".")) return null;
    const base = resolve(dirname(from), specifier);
    for (const candidate of [`${base}.ts`, `${base}.tsx`, join(base, "index.ts"), base]) {
        try {
            if (statSync(candidate).isFile()) return candidate;
        } catch {
            // Not this one.
        }
    }
    return null;
}

interface ModuleFacts {
    exported: string[];
    // Names used from other modules, by module path; "*" for all of them.
    imports: Map<string, Set<string>>;
    identifiers: Map<string, number>;
}

function factsOf(file: string): ModuleFacts {
    const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
    const facts: ModuleFacts = { exported: [], imports: new Map(), identifiers: new Map() };
    const use = (specifier: string, names: string[]) => {
        const target = resolveImport(file, specifier);
        if (target === null) return;
        const used = facts.imports.get(target) ?? new Set();
        names.forEach((name) => used.add(name));
        facts.imports.set(target, used);
    };
    const visit = (node: ts.Node) => {
        if (ts.isIdentifier(node)) facts.identifiers.set(node.text, (facts.identifiers.get(node.text) ?? 0) + 1);
        if (ts.isImportDeclaration(node) && ts.isStringLiteral(node.moduleSpecifier)) {
            const clause = node.importClause;
            const bindings = clause?.namedBindings;
            const names: string[] = [];
            if (clause?.name) names.push("default");
            if (bindings && ts.isNamedImports(bindings))
                bindings.elements.forEach((element) => names.push((element.propertyName ?? element.name).text));
            if (bindings && ts.isNamespaceImport(bindings)) names.push("*");
            use(node.moduleSpecifier.text, names);
        }
        if (ts.isExportDeclaration(node) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
            const clause = node.exportClause;
            use(
                node.moduleSpecifier.text,
                clause && ts.isNamedExports(clause)
                    ? clause.elements.map((element) => (element.propertyName ?? element.name).text)
                    : ["*"],
            );
        }
        // A module loaded on demand may be used by any of its names.
        if (
            ts.isCallExpression(node) &&
            node.expression.kind === ts.SyntaxKind.ImportKeyword &&
            node.arguments[0] !== undefined &&
            ts.isStringLiteral(node.arguments[0])
        )
            use(node.arguments[0].text, ["*"]);
        ts.forEachChild(node, visit);
    };
    visit(source);
    for (const statement of source.statements) {
        const modifiers = ts.canHaveModifiers(statement) ? (ts.getModifiers(statement) ?? []) : [];
        if (!modifiers.some((modifier) => modifier.kind === ts.SyntaxKind.ExportKeyword)) continue;
        if (ts.isVariableStatement(statement)) {
            for (const declaration of statement.declarationList.declarations)
                if (ts.isIdentifier(declaration.name)) facts.exported.push(declaration.name.text);
        } else if ("name" in statement && statement.name && ts.isIdentifier(statement.name as ts.Node)) {
            facts.exported.push((statement.name as ts.Identifier).text);
        }
    }
    return facts;
}

describe("the web tree", () => {
    it("exports nothing that nothing uses", () => {
        const files = ["src", "tests", "e2e"].flatMap((dir) => sourceFiles(join(webRoot, dir)));
        const facts = new Map(files.map((file) => [file, factsOf(file)]));
        const used = new Map<string, Set<string>>();
        for (const fact of facts.values())
            for (const [target, names] of fact.imports) {
                const set = used.get(target) ?? new Set();
                names.forEach((name) => set.add(name));
                used.set(target, set);
            }
        const unused: string[] = [];
        for (const [file, fact] of facts) {
            if (GENERATED.has(file) || ENTRY_POINTS.has(file)) continue;
            const imported = used.get(file) ?? new Set();
            if (imported.has("*")) continue;
            for (const name of fact.exported) {
                // The declaration itself is one occurrence.
                if (!imported.has(name) && (fact.identifiers.get(name) ?? 0) < 2)
                    unused.push(`${relative(webRoot, file)}: ${name}`);
            }
        }
        expect(files.length).toBeGreaterThan(50);
        expect(unused).toEqual([]);
    });
});
