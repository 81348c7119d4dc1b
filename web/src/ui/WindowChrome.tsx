// The title bar the page draws itself: drag zone with brand and title, then the
// window controls.

import { CircleAlert, Maximize2, Minus, X } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";
import type { WindowApi } from "../bridge/windowApi";
import { IconButton } from "./IconButton";

export interface WindowChromeProps {
    title?: string;
    status?: string;
    /** The status reports a failure: marked so, in colour and with an icon. */
    statusFailure?: boolean;
    actionSlot?: ReactNode;
    compact?: boolean;
    showMinimize?: boolean;
    showMaximize?: boolean;
    closeLabel?: string;
    onClose?: () => void;
    windowApi: WindowApi | null;
}

function ignoreFailure(promise: Promise<unknown> | undefined): void {
    // The window API has logged the failure already.
    promise?.catch(() => {});
}

export function WindowChrome({
    title = "Marlinde",
    status = "",
    statusFailure = false,
    actionSlot,
    compact = false,
    showMinimize = true,
    showMaximize = true,
    closeLabel = "Close Marlinde to tray",
    onClose,
    windowApi,
}: WindowChromeProps) {
    const startDrag = (event: MouseEvent) => {
        if (event.button === 0) {
            ignoreFailure(windowApi?.startDraggingCurrentWindow());
        }
    };
    const close = () => {
        if (onClose !== undefined) {
            onClose();
        } else {
            ignoreFailure(windowApi?.closeCurrentWindow());
        }
    };
    return (
        <header
            className={compact ? "window-chrome compact" : "window-chrome"}
            aria-label={compact ? "Quick Capture window chrome" : "Marlinde window chrome"}
        >
            <div
                className="window-chrome-drag-zone"
                aria-label={compact ? "Drag Quick Capture window" : "Drag Marlinde window"}
                data-window-drag-region=""
                onMouseDown={startDrag}
            >
                <span className="brand-mark chrome-brand-mark" aria-hidden="true">
                    M
                </span>
                <div className="window-title-block">
                    <h1>{title}</h1>
                    {/* A polite live region: present from the start, so every later text is announced. */}
                    <div
                        className={statusFailure ? "window-status failure" : "window-status"}
                        role="status"
                        aria-live="polite"
                        aria-label="Status"
                    >
                        {status !== "" && (
                            // Cut to the column with an ellipsis; the whole text shows on hover.
                            <p title={status}>
                                {statusFailure && <CircleAlert role="img" aria-label="Failure" size={12} />}
                                {status}
                            </p>
                        )}
                    </div>
                </div>
            </div>
            <div className="window-controls" aria-label="Window controls">
                {actionSlot !== undefined && actionSlot !== null && (
                    <div className="window-action-slot">{actionSlot}</div>
                )}
                {showMinimize && (
                    <IconButton
                        icon={Minus}
                        iconSize={16}
                        className="window-control"
                        aria-label="Minimize Marlinde"
                        onClick={() => ignoreFailure(windowApi?.minimizeCurrentWindow())}
                    />
                )}
                {showMaximize && (
                    <IconButton
                        icon={Maximize2}
                        className="window-control"
                        aria-label="Maximize or restore Marlinde"
                        onClick={() => ignoreFailure(windowApi?.toggleMaximizeCurrentWindow())}
                    />
                )}
                <IconButton
                    icon={X}
                    iconSize={16}
                    className="window-control close-control"
                    aria-label={closeLabel}
                    onClick={close}
                />
            </div>
        </header>
    );
}
