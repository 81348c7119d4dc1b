// One attachment that is not an image: icon, name and size, optionally opened
// and removed.

import { FileText, Trash2 } from "lucide-react";
import { formatSize } from "./formatSize";
import { IconButton } from "./IconButton";

export interface FileChipProps {
    fileName: string;
    sizeBytes: number;
    labelWord: string;
    index: number;
    onOpen?: () => void;
    onRemove?: () => void;
}

export function FileChip({ fileName, sizeBytes, labelWord, index, onOpen, onRemove }: FileChipProps) {
    const content = (
        <>
            <FileText className="file-chip-icon" aria-hidden="true" size={18} />
            <span className="file-chip-text">
                <span className="file-chip-name">{fileName}</span>
                <span className="file-chip-size">{formatSize(sizeBytes)}</span>
            </span>
        </>
    );
    return (
        <figure className="file-chip" title={fileName}>
            {onOpen !== undefined ? (
                <button
                    type="button"
                    className="file-chip-open"
                    aria-label={`Open ${labelWord} ${index}`}
                    onClick={onOpen}
                >
                    {content}
                </button>
            ) : (
                <div className="file-chip-static">{content}</div>
            )}
            {onRemove !== undefined && (
                <IconButton
                    icon={Trash2}
                    iconSize={14}
                    className="file-chip-remove"
                    aria-label={`Remove ${labelWord} ${index}`}
                    onClick={onRemove}
                />
            )}
        </figure>
    );
}
