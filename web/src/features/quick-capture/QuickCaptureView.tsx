// What the quick-capture window shows: a thought, its Space, attachments, and
// Enter to save.

import { Camera, ChevronDown, ClipboardPaste, Paperclip, X } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import type { PageBridge } from "../../bridge/page";
import { FileChip } from "../../ui/FileChip";
import { ImagePreviewDialog, type ImagePreview } from "../../ui/ImagePreviewDialog";
import { isEditableTarget, spaceForShortcut } from "../../ui/spaceShortcuts";
import { WindowChrome } from "../../ui/WindowChrome";
import { modeLabel, type ScreenMode } from "./quickCaptureModel";
import { SpaceSwitcher } from "./SpaceSwitcher";
import { useQuickCapture } from "./useQuickCapture";
import { IconButton } from "../../ui/IconButton";

const MODES: readonly ScreenMode[] = ["area", "screen", "window"];

export function QuickCaptureView({ bridge }: { bridge: PageBridge }) {
    const textBox = useRef<HTMLTextAreaElement>(null);
    const modeButton = useRef<HTMLButtonElement>(null);
    const dock = useRef<HTMLDivElement>(null);
    const toolRegion = useRef<HTMLDivElement>(null);
    const qc = useQuickCapture(bridge, { textBox, modeButton, toolRegion });
    const [preview, setPreview] = useState<ImagePreview | null>(null);
    const spaceName = qc.selectedSpace?.name ?? "General";
    const busy = qc.saving || qc.capturing;

    const dockTools = [
        { label: "Attach screenshot", icon: Camera, run: qc.attachScreenshot },
        { label: "Attach pasted image", icon: ClipboardPaste, run: qc.pasteButton },
        { label: "Attach file", icon: Paperclip, run: qc.attachFile },
    ];

    const onFormKeyDownCapture = (event: KeyboardEvent<HTMLFormElement>) => {
        if (event.key === "Escape" && (qc.modeMenuOpen || qc.switcherOpen)) {
            event.preventDefault();
            event.stopPropagation();
            qc.setModeMenuOpen(false);
            qc.setSwitcherOpen(false);
            modeButton.current?.focus();
            return;
        }
        if (!qc.switcherOpen && !isEditableTarget(event.target)) {
            const space = spaceForShortcut(event, {
                isApplePlatform: bridge.runtime.isApplePlatform,
                pins: qc.preferences.pinnedSpaceIds,
                activeSpaces: qc.activeSpaces,
                selectedSpaceId: qc.selectedSpace?.id ?? null,
            });
            if (space !== null) {
                event.preventDefault();
                event.stopPropagation();
                qc.selectSpace(space.id);
                return;
            }
        }
        const commandDown = event.ctrlKey || event.metaKey;
        if ((event.key === "v" || event.key === "V") && commandDown && !event.altKey) {
            qc.keyboardPasteFallback();
        }
    };

    const onTextKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
        if (event.nativeEvent.isComposing || event.keyCode === 229) return;
        if (event.key === "Enter" && !event.shiftKey) {
            event.preventDefault();
            void qc.save();
        } else if (event.key === "Escape") {
            event.preventDefault();
            qc.discardAndHide();
        }
    };

    const onDockPointerDownOutside = (event: React.PointerEvent) => {
        if (qc.toolsOpen && dock.current !== null && !dock.current.contains(event.target as Node)) {
            qc.setDockHovered(false);
            qc.setDockFocused(false);
            qc.setModeMenuOpen(false);
        }
    };

    return (
        <div className="quick-capture-frame" onPointerDownCapture={onDockPointerDownOutside}>
            <WindowChrome
                compact
                title="Quick Capture"
                showMinimize={false}
                showMaximize={false}
                closeLabel="Close Quick Capture"
                onClose={qc.discardAndHide}
                windowApi={bridge.windowApi}
            />
            <form
                className="quick-capture"
                aria-label="Quick Capture"
                onSubmit={(event) => {
                    event.preventDefault();
                    void qc.save();
                }}
                onKeyDownCapture={onFormKeyDownCapture}
                onPaste={(event) => void qc.onPaste(event)}
            >
                <div className="quick-capture-space-row">
                    <button
                        type="button"
                        className="space-chip"
                        aria-label={qc.selectedSpace !== null ? `Space: ${spaceName}` : "Space"}
                        aria-expanded={qc.switcherOpen}
                        onClick={() => {
                            qc.setSwitcherSearch("");
                            qc.setSwitcherOpen(!qc.switcherOpen);
                        }}
                    >
                        <span>{spaceName}</span>
                        <ChevronDown aria-hidden="true" size={14} />
                    </button>
                    {qc.switcherOpen && (
                        <SpaceSwitcher
                            activeSpaces={qc.activeSpaces}
                            spaceTypes={qc.spaceTypes}
                            pins={qc.preferences.pinnedSpaceIds}
                            selectedSpaceId={qc.selectedSpace?.id ?? null}
                            search={qc.switcherSearch}
                            newSpaceName={qc.newSpaceName}
                            newSpaceTypeId={qc.newSpaceTypeId}
                            onSearchChange={qc.setSwitcherSearch}
                            onNewSpaceNameChange={qc.setNewSpaceName}
                            onNewSpaceTypeChange={qc.setNewSpaceTypeId}
                            onSelect={qc.selectSpace}
                            onCreate={() => void qc.createSpace()}
                        />
                    )}
                </div>
                <div className="quick-capture-compose">
                    <textarea
                        ref={textBox}
                        rows={4}
                        aria-label="Quick capture"
                        value={qc.body}
                        onChange={(event) => {
                            qc.typeBody(event.target.value);
                        }}
                        onKeyDown={onTextKeyDown}
                    />
                    <div
                        ref={toolRegion}
                        className="tool-region"
                        onPointerEnter={() => qc.setDockHovered(true)}
                        onPointerMove={() => qc.setDockHovered(true)}
                        onPointerLeave={() => qc.setDockHovered(false)}
                    >
                        <div
                            ref={dock}
                            className={qc.toolsOpen ? "tool-dock open" : "tool-dock"}
                            onFocus={() => qc.setDockFocused(true)}
                            onBlur={(event) => {
                                if (!event.currentTarget.contains(event.relatedTarget as Node | null))
                                    qc.setDockFocused(false);
                            }}
                        >
                            <button
                                ref={modeButton}
                                type="button"
                                className="mode-button"
                                aria-label={`Capture mode: ${modeLabel(qc.mode)}`}
                                title="Screenshot mode"
                                aria-haspopup="menu"
                                aria-expanded={qc.modeMenuOpen}
                                onClick={() => qc.setModeMenuOpen(!qc.modeMenuOpen)}
                            >
                                {modeLabel(qc.mode)}
                                <ChevronDown aria-hidden="true" size={12} />
                            </button>
                            {qc.modeMenuOpen && (
                                <div className="mode-menu" role="menu" aria-label="Capture mode options">
                                    {MODES.map((mode) => (
                                        <button
                                            key={mode}
                                            type="button"
                                            role="menuitemradio"
                                            aria-checked={qc.mode === mode}
                                            onClick={() => qc.chooseMode(mode)}
                                        >
                                            {modeLabel(mode)}
                                        </button>
                                    ))}
                                </div>
                            )}
                            {dockTools.map(({ label, icon: Icon, run }) => (
                                <IconButton
                                    icon={Icon}
                                    iconSize={16}
                                    key={label}
                                    className="icon-button"
                                    aria-label={label}
                                    title={label}
                                    disabled={busy}
                                    onClick={() => void run()}
                                />
                            ))}
                        </div>
                    </div>
                </div>
                <p className="quick-capture-error" role="alert">
                    {qc.error}
                </p>
                <p className="quick-capture-hint" role="status">
                    {qc.hint}
                </p>
                {qc.attachments.length > 0 && (
                    <div className="quick-capture-attachments" role="group" aria-label="Attached files">
                        {qc.attachments.map((entry, position) => {
                            const n = position + 1;
                            if (entry.kind === "image" && entry.previewUrl !== null) {
                                const url = entry.previewUrl;
                                return (
                                    <figure key={entry.id} className="quick-capture-image">
                                        <button
                                            type="button"
                                            className="quick-capture-image-open"
                                            aria-label={`Open image ${n}`}
                                            onClick={() =>
                                                setPreview({
                                                    url,
                                                    alt: `Capture ${n} full size`,
                                                    caption: `${entry.draft.width}x${entry.draft.height} ${entry.draft.mimeType}`,
                                                })
                                            }
                                        >
                                            <img src={url} alt={`Capture ${n}`} />
                                        </button>
                                        <IconButton
                                            icon={X}
                                            iconSize={12}
                                            className="quick-capture-image-remove"
                                            aria-label={`Remove image ${n}`}
                                            onClick={() => qc.removeAttachment(entry.id)}
                                        />
                                    </figure>
                                );
                            }
                            return (
                                <FileChip
                                    key={entry.id}
                                    fileName={entry.fileName}
                                    sizeBytes={entry.sizeBytes}
                                    labelWord="file"
                                    index={n}
                                    onRemove={() => qc.removeAttachment(entry.id)}
                                />
                            );
                        })}
                    </div>
                )}
                <div className="quick-capture-actions">
                    <button type="submit" className="primary-button" disabled={!qc.canSave}>
                        Save
                    </button>
                </div>
            </form>
            {qc.dragOver && (
                <div className="drop-overlay">
                    <p>Drop files to attach</p>
                </div>
            )}
            {preview !== null && <ImagePreviewDialog {...preview} onClose={() => setPreview(null)} />}
        </div>
    );
}
