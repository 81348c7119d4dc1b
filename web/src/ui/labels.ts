// Labels shared by the lists, rows and panels.

export function queueLabel(queueId: string): string {
    switch (queueId) {
        case "inbox":
            return "Inbox";
        case "questions":
            return "Questions";
        case "starred":
            return "Starred";
        default:
            return "Trash";
    }
}

export function kindLabel(kind: string): string {
    return kind === "question" ? "Question" : "Plain";
}

export interface AttachmentCount {
    allImages: boolean;
    count: number;
    label: string;
}

/** Null without attachments; "images" only when every attachment is an image. */
export function attachmentCount(assets: readonly Pick<ItemAsset, "kind">[]): AttachmentCount | null {
    if (assets.length === 0) {
        return null;
    }
    const allImages = assets.every((asset) => asset.kind === "image");
    return { allImages, count: assets.length, label: `${assets.length} ${allImages ? "images" : "attachments"}` };
}

/** Runs of white space, line breaks included, become single blanks. */
export function collapseWhiteSpace(text: string): string {
    return text.replace(/\s+/g, " ").trim();
}

/** The last component of a path, split at "/" and "\". */
export function fileNameOfPath(path: string): string {
    const parts = path.split(/[\\/]/);
    return parts[parts.length - 1] ?? path;
}
