// Clipboard and drag data that stand for files: which types mark them, and the
// paths in their uri-list or plain-text form.

const FILE_LIST_TYPES = [
    "Files",
    "text/uri-list",
    "x-special/gnome-copied-files",
    "x-special/nautilus-clipboard",
    "application/vnd.portal.files",
    "application/vnd.portal.filetransfer",
];

export function isFileListData(types: readonly string[]): boolean {
    return types.some((type) => FILE_LIST_TYPES.includes(type));
}

/** Paths of a uri-list text: file URLs percent-decoded, absolute paths kept, the rest skipped. */
export function pathsFromUriList(text: string): string[] {
    const paths: string[] = [];
    for (const rawLine of text.split(/\r?\n|\r/)) {
        const line = rawLine.trim();
        if (line === "" || line.startsWith("#")) {
            continue;
        }
        if (line.startsWith("file://")) {
            const path = filePathOfUrl(line);
            if (path !== null) {
                paths.push(path);
            }
        } else if (line.startsWith("/")) {
            paths.push(line);
        }
    }
    return paths;
}

function filePathOfUrl(line: string): string | null {
    try {
        return decodeURIComponent(new URL(line).pathname);
    } catch {
        return null;
    }
}

export interface DataTransferLike {
    readonly types: readonly string[];
    getData(format: string): string;
}

function readType(data: DataTransferLike, type: string): string {
    try {
        return data.getData(type);
    } catch {
        return "";
    }
}

/** The paths of data that stands for a file list; empty for any other data. */
export function filePathsOfData(data: DataTransferLike): string[] {
    if (!isFileListData(Array.from(data.types))) {
        return [];
    }
    const uriList = readType(data, "text/uri-list");
    return pathsFromUriList(uriList !== "" ? uriList : readType(data, "text/plain"));
}
