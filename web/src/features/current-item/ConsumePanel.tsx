// The consume panel: the current item's card, its Space picker, and the actions
// on it.

import {
    ChevronDown,
    CircleAlert,
    ListChecks,
    LoaderCircle,
    Paperclip,
    Pencil,
    RotateCcw,
    Save,
    Search,
    Star,
    Trash2,
    X,
} from "lucide-react";
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { collapseWhiteSpace } from "../../ui/labels";
import type { QueueView } from "../../state/navigation";
import { AttachmentGrid } from "./AttachmentGrid";
import type { EditingBlock, ItemCommands } from "./useItemCommands";
import { IconButton } from "../../ui/IconButton";
import { useFocusReturn } from "../../ui/dialogFocus";

export interface ConsumePanelProps {
    api: DesktopApi;
    selectedView: QueueView;
    searchActive: boolean;
    /** Until the first lists have answered the panel says so instead of "Queue cleared". */
    firstLoad: "loading" | "failed" | "done";
    editing: EditingBlock;
    itemCommands: ItemCommands;
    itemPickerOpen: boolean;
    itemSpaceAnchor: React.RefObject<HTMLButtonElement | null>;
    onToggleItemSpacePicker: () => void;
    /** The item Space picker, shown while open. */
    itemSpacePicker: ReactNode;
}

function Heading({ eyebrow, title }: { eyebrow: string; title: string }) {
    return (
        <div className="panel-heading">
            <p className="eyebrow">{eyebrow}</p>
            <h2>{title}</h2>
        </div>
    );
}

function BodyEditor({
    editing,
    itemCommands,
    editButton,
}: Pick<ConsumePanelProps, "editing" | "itemCommands"> & { editButton: RefObject<HTMLButtonElement | null> }) {
    const area = useRef<HTMLTextAreaElement>(null);
    const form = useRef<HTMLFormElement>(null);
    useEffect(() => area.current?.focus(), []);
    // Saved or cancelled: the focus goes back to "Edit".
    useFocusReturn(form, () => editButton.current);
    return (
        <form
            ref={form}
            className="current-item-editor"
            aria-label="Current item body editor"
            onSubmit={(event) => void itemCommands.handleCurrentItemBodySubmit(event)}
        >
            <textarea
                ref={area}
                aria-label="Current item body"
                rows={7}
                value={editing.editBody}
                onChange={(event) => editing.setEditBody(event.target.value)}
                onKeyDown={itemCommands.handleCurrentItemBodyKeyDown}
            />
            <div className="editor-actions">
                <IconButton icon={Save} type="submit" className="primary-button" disabled={editing.editSaveDisabled}>
                    Save
                </IconButton>
                <IconButton
                    icon={X}
                    className="secondary-button"
                    disabled={editing.editSaving}
                    onClick={editing.cancelCurrentItemEdit}
                >
                    Cancel
                </IconButton>
            </div>
        </form>
    );
}

export function ConsumePanel(props: ConsumePanelProps) {
    const { selectedView, editing, itemCommands } = props;
    const item = editing.currentItem;
    const inTrash = selectedView === "trash";
    const [hovered, setHovered] = useState(false);
    const [focused, setFocused] = useState(false);
    const editButton = useRef<HTMLButtonElement>(null);

    let content: ReactNode;
    if (props.searchActive) {
        content = (
            <>
                <Heading eyebrow="Search mode" title="Search results" />
                <div className="empty-consume search-consume-placeholder">
                    <Search aria-hidden="true" />
                    <h3>No result selected</h3>
                    <p>Select a result to open it.</p>
                </div>
            </>
        );
    } else if (item === null && props.firstLoad !== "done") {
        content = (
            <div className="empty-consume">
                {props.firstLoad === "loading" ? (
                    <LoaderCircle className="spin" aria-hidden="true" />
                ) : (
                    <CircleAlert aria-hidden="true" />
                )}
                <h3>{props.firstLoad === "loading" ? "Loading captures" : "Nothing loaded"}</h3>
                <p>
                    {props.firstLoad === "loading"
                        ? "The current item shows once the lists have arrived."
                        : "The lists could not be loaded; the status line says why."}
                </p>
            </div>
        );
    } else if (item === null) {
        content = (
            <div className="empty-consume">
                <ListChecks aria-hidden="true" />
                <h3>{inTrash ? "Nothing to restore" : "Queue cleared"}</h3>
                <p>{inTrash ? "Deleted items will appear here." : "Capture another thought when it shows up."}</p>
            </div>
        );
    } else {
        const starred = item.starredAt !== null;
        const metaOpen = hovered || focused || props.itemPickerOpen;
        content = (
            <>
                <Heading eyebrow={inTrash ? "Deleted item" : "Current item"} title={inTrash ? "Trash" : "Consume"} />
                <article
                    className="current-item"
                    aria-label="Current item card"
                    onMouseEnter={() => setHovered(true)}
                    onMouseLeave={() => setHovered(false)}
                    onFocus={() => setFocused(true)}
                    onBlur={(event) => {
                        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocused(false);
                    }}
                >
                    {editing.editingCurrentItem ? (
                        <BodyEditor editing={editing} itemCommands={itemCommands} editButton={editButton} />
                    ) : (
                        <p className="current-item-body">{collapseWhiteSpace(item.body)}</p>
                    )}
                    {item.assets.length > 0 && (
                        <AttachmentGrid
                            api={props.api}
                            assets={item.assets}
                            readOnly={inTrash}
                            onOpenPreview={itemCommands.openImagePreview}
                            onOpenFile={(asset) => void itemCommands.handleOpenItemAsset(asset)}
                            onRemove={(asset) => void itemCommands.handleDetachItemAsset(asset)}
                        />
                    )}
                    {!inTrash && (
                        <div
                            className={metaOpen ? "current-item-meta open" : "current-item-meta"}
                            role="group"
                            aria-label="Current item metadata"
                        >
                            <button
                                ref={props.itemSpaceAnchor}
                                type="button"
                                className="space-chip metadata"
                                aria-label={`Current item Space: ${item.spaceName}`}
                                // No tooltip over the picker it opens.
                                title={props.itemPickerOpen ? undefined : "Change item Space"}
                                aria-expanded={props.itemPickerOpen}
                                onClick={props.onToggleItemSpacePicker}
                            >
                                <span>{item.spaceName}</span>
                                <ChevronDown aria-hidden="true" size={14} />
                            </button>
                            <IconButton
                                icon={Paperclip}
                                className="secondary-button"
                                aria-label="Attach file"
                                title="Attach file"
                                onClick={() => void itemCommands.handleAttachFileToCurrentItem()}
                            >
                                Attach file
                            </IconButton>
                        </div>
                    )}
                </article>
                {!inTrash && props.itemPickerOpen && props.itemSpacePicker}
                <div className="action-row" role="group" aria-label="Current item actions">
                    {inTrash ? (
                        <IconButton
                            icon={RotateCcw}
                            className="primary-button"
                            onClick={() => void itemCommands.handleRestore(item)}
                        >
                            Restore
                        </IconButton>
                    ) : (
                        <>
                            <IconButton
                                icon={Star}
                                iconFill={starred ? "currentColor" : "none"}
                                className={
                                    starred
                                        ? "secondary-button starred-action-button active"
                                        : "secondary-button starred-action-button"
                                }
                                disabled={editing.editSaving}
                                onClick={() => void itemCommands.handleSetCurrentItemStarred(!starred)}
                            >
                                {starred ? "Unstar" : "Star"}
                            </IconButton>
                            {!editing.editingCurrentItem && (
                                <IconButton
                                    icon={Pencil}
                                    className="secondary-button"
                                    ref={editButton}
                                    onClick={editing.startCurrentItemEdit}
                                >
                                    Edit
                                </IconButton>
                            )}
                            <IconButton
                                icon={Trash2}
                                className="danger-button"
                                disabled={editing.editSaving}
                                onClick={() => void itemCommands.handleDeleteAndNext()}
                            >
                                Delete and next
                            </IconButton>
                        </>
                    )}
                </div>
            </>
        );
    }
    return (
        <section className="consume-panel" aria-label="Consume panel">
            {content}
        </section>
    );
}
