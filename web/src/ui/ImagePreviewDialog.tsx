// A full-size image over the whole window; closes on its button, a press on
// the backdrop, or Escape anywhere in the page.

import { X } from "lucide-react";
import { useEffect, useRef } from "react";
import { IconButton } from "./IconButton";
import { useDialogFocus } from "./dialogFocus";

export interface ImagePreview {
    url: string;
    alt: string;
    caption: string;
}

export interface ImagePreviewDialogProps extends ImagePreview {
    onClose: () => void;
}

export function ImagePreviewDialog({ url, alt, caption, onClose }: ImagePreviewDialogProps) {
    const closeButton = useRef<HTMLButtonElement>(null);
    const dialog = useRef<HTMLDivElement>(null);
    // Escape is taken on the window below, wherever the focus is.
    const onKeyDown = useDialogFocus(dialog);
    useEffect(() => {
        const onKey = (event: KeyboardEvent) => {
            if (event.key === "Escape") {
                event.preventDefault();
                event.stopImmediatePropagation();
                onClose();
            }
        };
        // Capture phase: the preview is topmost, so it takes Escape first.
        window.addEventListener("keydown", onKey, true);
        closeButton.current?.focus();
        return () => window.removeEventListener("keydown", onKey, true);
    }, [onClose]);
    return (
        <div
            className="image-preview-backdrop"
            onMouseDown={(event) => {
                if (event.target === event.currentTarget) onClose();
            }}
        >
            <div
                ref={dialog}
                className="image-preview-dialog"
                role="dialog"
                aria-modal="true"
                aria-label="Image preview"
                onKeyDown={onKeyDown}
            >
                <IconButton
                    icon={X}
                    iconSize={18}
                    ref={closeButton}
                    className="icon-button image-preview-close"
                    aria-label="Close image preview"
                    onClick={onClose}
                />
                <img src={url} alt={alt} />
                <p className="image-preview-caption">{caption}</p>
            </div>
        </div>
    );
}
