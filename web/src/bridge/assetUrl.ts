// Local attachment files are served by the host under its asset prefix; each
// segment of the absolute path is percent-encoded on its own, so no character
// of a file name can change the URL's structure.

export function assetUrlOfPath(prefix: string, path: string): string {
    const segments = path.split("/").filter((segment) => segment !== "");
    return prefix.replace(/\/+$/, "") + "/" + segments.map((segment) => encodeURIComponent(segment)).join("/");
}
