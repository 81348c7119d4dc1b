// The surface a page shows follows its location hash.

export type Surface = "quick-capture" | "workbench";

export function surfaceOfHash(hash: string): Surface {
    return hash === "#/quick-capture" ? "quick-capture" : "workbench";
}
