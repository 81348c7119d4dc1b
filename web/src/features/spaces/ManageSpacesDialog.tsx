// The Manage Spaces dialog: spaces, space types and the nine pinned slots.

import { Archive, Pencil, Plus, RotateCcw, Save, X } from "lucide-react";
import { useEffect, useMemo, useReducer, useRef, type FormEvent } from "react";
import { classNames } from "../../ui/classNames";
import { FALLBACK_SPACE_TYPE_ID, groupSpaces, orderSpaceTypes, pinSlotOf } from "../../ui/spaceGrouping";
import { PIN_SLOTS } from "../../ui/capturePreferences";
import {
    INITIAL_SPACE_MANAGEMENT_STATE,
    managedSpace as findManagedSpace,
    managedSpaceType as findManagedSpaceType,
    slotSpaceOptions,
    spaceManagementReducer,
    type SpaceManagementAction,
    type SpaceManagementState,
    type SpaceManagementTab,
} from "./spaceManagementState";
import type { SpaceActions } from "./useSpaceActions";
import { IconButton } from "../../ui/IconButton";
import { useDialogFocus } from "../../ui/dialogFocus";

export interface ManageSpacesDialogProps {
    spaces: readonly Space[];
    spaceTypes: readonly SpaceType[];
    pins: readonly (string | null)[];
    selectedSpaceId: string | null;
    actions: SpaceActions;
    /** Where the focus returns when the control that opened the dialog has gone (it opens from a picker). */
    returnFocusTo?: () => HTMLElement | null | undefined;
}

const TAB_EYEBROWS: Record<SpaceManagementTab, string> = {
    spaces: "Spaces",
    types: "Space Types",
    shortcuts: "Quick Capture shortcuts",
};

function useFocusOnShow<T extends HTMLElement>() {
    const ref = useRef<T>(null);
    useEffect(() => ref.current?.focus(), []);
    return ref;
}

function fieldValue(form: HTMLFormElement, name: string): string | null {
    const field = form.elements.namedItem(name);
    return field instanceof HTMLInputElement ? field.value : null;
}

export function ManageSpacesDialog({
    spaces,
    spaceTypes,
    pins,
    selectedSpaceId,
    actions,
    returnFocusTo,
}: ManageSpacesDialogProps) {
    const dialog = useRef<HTMLDivElement>(null);
    // Escape closes it from anywhere inside, a text field included.
    const onKeyDown = useDialogFocus(dialog, {
        onEscape: actions.handleCloseSpaceManagement,
        fallbackReturn: returnFocusTo,
    });
    const [state, dispatch] = useReducer(spaceManagementReducer, INITIAL_SPACE_MANAGEMENT_STATE);
    const activeTypes = useMemo(() => spaceTypes.filter((type) => type.status === "active"), [spaceTypes]);
    const activeSpaces = useMemo(() => spaces.filter((space) => space.status === "active"), [spaces]);
    const orderedTypes = useMemo(() => orderSpaceTypes(spaceTypes), [spaceTypes]);
    const managedSpace = findManagedSpace(spaces, state.managedSpaceId, selectedSpaceId);
    const managedType = findManagedSpaceType(orderedTypes, state.managedSpaceTypeId);

    useEffect(() => {
        if (actions.spaceCreateOpen) return;
        if (!spaces.some((space) => space.id === state.managedSpaceId)) {
            dispatch({ type: "syncManagedSpace", spaceId: managedSpace?.id ?? null });
        }
        if (!orderedTypes.some((type) => type.id === state.managedSpaceTypeId)) {
            dispatch({ type: "syncManagedSpaceType", spaceTypeId: managedType?.id ?? null });
        }
    }, [
        spaces,
        orderedTypes,
        actions.spaceCreateOpen,
        state.managedSpaceId,
        state.managedSpaceTypeId,
        managedSpace,
        managedType,
    ]);

    const mode = actions.spaceManagementMode === "create" || actions.spaceCreateOpen ? "create" : "manage";

    return (
        <div
            className="space-management-backdrop"
            onMouseDown={(event) => {
                if (event.target === event.currentTarget) actions.handleCloseSpaceManagement();
            }}
        >
            <div
                ref={dialog}
                className={`space-management-dialog ${mode}`}
                role="dialog"
                aria-modal="true"
                aria-labelledby="space-management-title"
                onKeyDown={onKeyDown}
            >
                <header className="space-management-header">
                    <div>
                        <p className="eyebrow">{TAB_EYEBROWS[state.activeTab]}</p>
                        <h2 id="space-management-title">Manage Spaces</h2>
                    </div>
                    <div className="space-management-tabs" role="group" aria-label="Space management section">
                        {(["spaces", "types", "shortcuts"] as const).map((tab) => (
                            <button
                                key={tab}
                                type="button"
                                className={state.activeTab === tab ? "tab-button selected" : "tab-button"}
                                aria-pressed={state.activeTab === tab}
                                onClick={() => dispatch({ type: "selectTab", tab })}
                            >
                                {tab === "spaces" ? "Spaces" : tab === "types" ? "Types" : "Shortcuts"}
                            </button>
                        ))}
                    </div>
                    <IconButton
                        icon={X}
                        iconSize={18}
                        className="icon-button"
                        aria-label="Close Space management"
                        onClick={actions.handleCloseSpaceManagement}
                    />
                </header>
                {state.activeTab === "spaces" && (
                    <SpacesTab
                        spaces={spaces}
                        activeTypes={activeTypes}
                        pins={pins}
                        managedSpace={managedSpace}
                        state={state}
                        dispatch={dispatch}
                        actions={actions}
                    />
                )}
                {state.activeTab === "types" && (
                    <TypesTab
                        orderedTypes={orderedTypes}
                        managedType={managedType}
                        state={state}
                        dispatch={dispatch}
                        actions={actions}
                    />
                )}
                {state.activeTab === "shortcuts" && (
                    <ShortcutsTab activeSpaces={activeSpaces} pins={pins} actions={actions} />
                )}
            </div>
        </div>
    );
}

interface TabProps {
    state: SpaceManagementState;
    dispatch: (action: SpaceManagementAction) => void;
    actions: SpaceActions;
}

function Badges({ slot, archived, system }: { slot?: number | null; archived: boolean; system?: boolean }) {
    return (
        <>
            {slot !== undefined && slot !== null && <span className="badge">Slot {slot}</span>}
            {system && <span className="badge">System</span>}
            {archived && <span className="badge archived">Archived</span>}
        </>
    );
}

function ListAction({ label, selected, onClick }: { label: string; selected: boolean; onClick: () => void }) {
    return (
        <IconButton
            icon={Plus}
            className={classNames("space-management-list-action", selected && "selected")}
            onClick={onClick}
        >
            {label}
        </IconButton>
    );
}

function ManagedRow(props: {
    record: { name: string; status: string };
    selected: boolean;
    slot?: number | null;
    onSelect: () => void;
}) {
    const archived = props.record.status === "archived";
    return (
        <button
            type="button"
            className={classNames("space-management-space-row", props.selected && "selected", archived && "archived")}
            aria-label={props.record.name}
            onClick={props.onSelect}
        >
            <span>{props.record.name}</span>
            <Badges slot={props.slot} archived={archived} />
        </button>
    );
}

/** Rename, then Restore for an archived record or Archive otherwise; no confirmation. */
function DetailActions(props: {
    name: string;
    archived: boolean;
    renameDisabled: boolean;
    restoreDisabled: boolean;
    archiveDisabled: boolean;
    onRename: () => void;
    onRestore: () => void;
    onArchive: () => void;
}) {
    return (
        <div className="form-actions">
            <IconButton
                icon={Pencil}
                className="secondary-button"
                aria-label={`Rename ${props.name}`}
                disabled={props.renameDisabled}
                onClick={props.onRename}
            >
                Rename
            </IconButton>
            {props.archived ? (
                <IconButton
                    icon={RotateCcw}
                    className="secondary-button"
                    aria-label={`Restore ${props.name}`}
                    disabled={props.restoreDisabled}
                    onClick={props.onRestore}
                >
                    Restore
                </IconButton>
            ) : (
                <IconButton
                    icon={Archive}
                    className="danger-button"
                    aria-label={`Archive ${props.name}`}
                    disabled={props.archiveDisabled}
                    onClick={props.onArchive}
                >
                    Archive
                </IconButton>
            )}
        </div>
    );
}

function SpacesTab({
    spaces,
    activeTypes,
    pins,
    managedSpace,
    state,
    dispatch,
    actions,
}: TabProps & {
    spaces: readonly Space[];
    activeTypes: readonly SpaceType[];
    pins: readonly (string | null)[];
    managedSpace: Space | null;
}) {
    const groups = useMemo(
        () => groupSpaces({ spaces, spaceTypes: activeTypes, pinnedSpaceIds: pins }),
        [spaces, activeTypes, pins],
    );
    return (
        <div className="space-management-body">
            <div className="space-management-list" role="group" aria-label="Spaces">
                <ListAction
                    label="New Space"
                    selected={actions.spaceCreateOpen}
                    onClick={actions.handleStartCreateSpace}
                />
                {groups.map((group) => (
                    <section key={group.spaceType.id}>
                        <h3>{group.spaceType.name}</h3>
                        {group.spaces.map((space) => (
                            <ManagedRow
                                key={space.id}
                                record={space}
                                selected={space.id === managedSpace?.id && !actions.spaceCreateOpen}
                                slot={pinSlotOf(pins, space.id)}
                                onSelect={() => dispatch({ type: "selectManagedSpace", spaceId: space.id })}
                            />
                        ))}
                    </section>
                ))}
            </div>
            <div className="space-management-detail">
                {actions.spaceCreateOpen ? (
                    <NewSpaceForm activeTypes={activeTypes} actions={actions} />
                ) : managedSpace !== null ? (
                    <SpaceDetail
                        space={managedSpace}
                        slot={pinSlotOf(pins, managedSpace.id)}
                        activeTypes={activeTypes}
                        state={state}
                        dispatch={dispatch}
                        actions={actions}
                    />
                ) : (
                    <p className="empty-detail">No Spaces yet.</p>
                )}
            </div>
        </div>
    );
}

function NewSpaceForm({ activeTypes, actions }: { activeTypes: readonly SpaceType[]; actions: SpaceActions }) {
    const name = useFocusOnShow<HTMLInputElement>();
    return (
        <form className="space-management-create-form" onSubmit={(event) => void actions.handleCreateSpace(event)}>
            <h3>New Space</h3>
            <label className="field">
                <span>Name</span>
                <input
                    ref={name}
                    aria-label="New Space"
                    placeholder="Reading list"
                    value={actions.newSpaceName}
                    onChange={(event) => actions.setNewSpaceName(event.target.value)}
                />
            </label>
            <label className="field">
                <span>Space Type</span>
                <select
                    aria-label="New Space Type"
                    value={actions.newSpaceTypeId}
                    onChange={(event) => actions.setNewSpaceTypeId(event.target.value)}
                >
                    {activeTypes.map((type) => (
                        <option key={type.id} value={type.id}>
                            {type.name}
                        </option>
                    ))}
                </select>
            </label>
            <div className="form-actions">
                <button type="submit" className="primary-button" disabled={actions.newSpaceName.trim() === ""}>
                    Save
                </button>
                <button
                    type="button"
                    className="secondary-button"
                    aria-label="Cancel Space creation"
                    onClick={actions.handleCancelCreateSpace}
                >
                    Cancel
                </button>
            </div>
        </form>
    );
}

function SpaceDetail({
    space,
    slot,
    activeTypes,
    state,
    dispatch,
    actions,
}: TabProps & { space: Space; slot: number | null; activeTypes: readonly SpaceType[] }) {
    const archived = space.status === "archived";
    const locked = space.isSystem || archived;
    const renaming = state.renamingSpaceId === space.id;
    const submitRename = (event: FormEvent) => {
        event.preventDefault();
        const name = state.renameValue.trim();
        if (name === "") return;
        void actions.handleRenameSpace(space.id, name);
        dispatch({ type: "cancelRenameSpace" });
    };
    return (
        <div className="space-detail">
            <h3>
                {space.name} <Badges slot={slot} archived={archived} />
            </h3>
            {renaming && (
                <RenameForm
                    label={`Space name for ${space.name}`}
                    cancelLabel={`Cancel rename ${space.name}`}
                    value={state.renameValue}
                    onChange={(value) => dispatch({ type: "setRenameValue", value })}
                    onCancel={() => dispatch({ type: "cancelRenameSpace" })}
                    onSubmit={submitRename}
                />
            )}
            <label className="field">
                <span>Space Type</span>
                <select
                    aria-label={`Space Type for ${space.name}`}
                    value={space.spaceTypeId}
                    disabled={locked}
                    onChange={(event) => void actions.handleUpdateSpaceType(space.id, event.target.value)}
                >
                    {activeTypes.map((type) => (
                        <option key={type.id} value={type.id}>
                            {type.name}
                        </option>
                    ))}
                </select>
            </label>
            <DetailActions
                name={space.name}
                archived={archived}
                renameDisabled={locked}
                restoreDisabled={false}
                archiveDisabled={space.isSystem}
                onRename={() => dispatch({ type: "startRenameSpace", space })}
                onRestore={() => void actions.handleRestoreSpace(space.id)}
                onArchive={() => void actions.handleArchiveSpace(space.id)}
            />
        </div>
    );
}

function RenameForm(props: {
    label: string;
    cancelLabel: string;
    value: string;
    name?: string;
    onChange: (value: string) => void;
    onCancel: () => void;
    onSubmit: (event: FormEvent<HTMLFormElement>) => void;
}) {
    const input = useFocusOnShow<HTMLInputElement>();
    return (
        <form className="rename-form" onSubmit={props.onSubmit}>
            <input
                ref={input}
                aria-label={props.label}
                name={props.name}
                value={props.value}
                onChange={(event) => props.onChange(event.target.value)}
            />
            <IconButton
                icon={Save}
                type="submit"
                className="icon-button"
                aria-label="Save"
                disabled={props.value.trim() === ""}
            />
            <IconButton icon={X} className="icon-button" aria-label={props.cancelLabel} onClick={props.onCancel} />
        </form>
    );
}

function TypesTab({
    orderedTypes,
    managedType,
    state,
    dispatch,
    actions,
}: TabProps & { orderedTypes: readonly SpaceType[]; managedType: SpaceType | null }) {
    return (
        <div className="space-management-body">
            <div className="space-management-list" role="group" aria-label="Space Types">
                <ListAction
                    label="New Space Type"
                    selected={state.creatingSpaceType}
                    onClick={() => dispatch({ type: "startCreateSpaceType" })}
                />
                <section>
                    <h3>Types</h3>
                    {orderedTypes.map((type) => (
                        <ManagedRow
                            key={type.id}
                            record={type}
                            selected={type.id === managedType?.id && !state.creatingSpaceType}
                            onSelect={() => dispatch({ type: "selectManagedSpaceType", spaceTypeId: type.id })}
                        />
                    ))}
                </section>
            </div>
            <div className="space-management-detail">
                {state.creatingSpaceType ? (
                    <NewSpaceTypeForm state={state} dispatch={dispatch} actions={actions} />
                ) : managedType !== null ? (
                    <SpaceTypeDetail
                        type={managedType}
                        orderedTypes={orderedTypes}
                        state={state}
                        dispatch={dispatch}
                        actions={actions}
                    />
                ) : (
                    <p className="empty-detail">No Space Types yet.</p>
                )}
            </div>
        </div>
    );
}

function NewSpaceTypeForm({ state, dispatch, actions }: TabProps) {
    const input = useFocusOnShow<HTMLInputElement>();
    const submit = async (event: FormEvent<HTMLFormElement>) => {
        event.preventDefault();
        const name = (fieldValue(event.currentTarget, "spaceTypeName") ?? state.newSpaceTypeName).trim();
        if (name === "") return;
        const created = await actions.handleCreateSpaceType(name);
        if (created !== null) dispatch({ type: "finishCreateSpaceType", spaceTypeId: created.id });
    };
    return (
        <form className="space-management-create-form" onSubmit={(event) => void submit(event)}>
            <h3>New Space Type</h3>
            <label className="field">
                <span>Name</span>
                <input
                    ref={input}
                    aria-label="New Space Type name"
                    name="spaceTypeName"
                    placeholder="Research"
                    value={state.newSpaceTypeName}
                    onChange={(event) => dispatch({ type: "setNewSpaceTypeName", value: event.target.value })}
                />
            </label>
            <div className="form-actions">
                <button type="submit" className="primary-button" disabled={state.newSpaceTypeName.trim() === ""}>
                    Save Space Type
                </button>
                <button
                    type="button"
                    className="secondary-button"
                    onClick={() => dispatch({ type: "cancelCreateSpaceType" })}
                >
                    Cancel
                </button>
            </div>
        </form>
    );
}

function SpaceTypeDetail({
    type,
    orderedTypes,
    state,
    dispatch,
    actions,
}: TabProps & { type: SpaceType; orderedTypes: readonly SpaceType[] }) {
    const archived = type.status === "archived";
    const renaming = state.renamingSpaceTypeId === type.id;
    const replacementName = orderedTypes.find((candidate) => candidate.id === FALLBACK_SPACE_TYPE_ID)?.name ?? "Other";
    const submitRename = async (event: FormEvent<HTMLFormElement>) => {
        event.preventDefault();
        const name = (fieldValue(event.currentTarget, "spaceTypeName") ?? state.renameSpaceTypeValue).trim();
        if (name === "") return;
        const renamed = await actions.handleRenameSpaceType(type.id, name);
        if (renamed !== null) dispatch({ type: "finishRenameSpaceType", spaceTypeId: renamed.id });
    };
    return (
        <div className="space-detail">
            <h3>
                {type.name} <Badges archived={archived} system={type.isSystem} />
            </h3>
            {renaming && (
                <RenameForm
                    label={`Space Type name for ${type.name}`}
                    cancelLabel={`Cancel rename ${type.name}`}
                    name="spaceTypeName"
                    value={state.renameSpaceTypeValue}
                    onChange={(value) => dispatch({ type: "setRenameSpaceTypeValue", value })}
                    onCancel={() => dispatch({ type: "cancelRenameSpaceType" })}
                    onSubmit={(event) => void submitRename(event)}
                />
            )}
            <div className="field">
                <span>Replacement on archive</span>
                <p className="help-text">{`Spaces in this type move to ${replacementName}.`}</p>
            </div>
            <DetailActions
                name={type.name}
                archived={archived}
                renameDisabled={type.isSystem || archived}
                restoreDisabled={type.isSystem}
                archiveDisabled={type.isSystem}
                onRename={() => dispatch({ type: "startRenameSpaceType", name: type.name, spaceTypeId: type.id })}
                onRestore={() => void actions.handleRestoreSpaceType(type.id)}
                onArchive={() => void actions.handleArchiveSpaceType(type.id, FALLBACK_SPACE_TYPE_ID)}
            />
        </div>
    );
}

function ShortcutsTab({
    activeSpaces,
    pins,
    actions,
}: {
    activeSpaces: readonly Space[];
    pins: readonly (string | null)[];
    actions: SpaceActions;
}) {
    const options = useMemo(() => slotSpaceOptions(activeSpaces), [activeSpaces]);
    return (
        <section className="space-shortcuts" aria-label="Quick Capture shortcut slots">
            <h3>Quick Capture shortcuts</h3>
            <p className="help-text">Assign the fixed 1-9 in-window shortcuts to your most-used Spaces.</p>
            <ol className="slot-list">
                {Array.from({ length: PIN_SLOTS }, (_unused, index) => {
                    const n = index + 1;
                    const id = pins[index] ?? null;
                    const unavailable = id !== null && !activeSpaces.some((space) => space.id === id);
                    return (
                        <li key={n} className="slot-row">
                            <strong>Slot {n}</strong>
                            <small>Ctrl/Cmd+{n}</small>
                            <select
                                aria-label={`Slot ${n} Space`}
                                value={id ?? ""}
                                onChange={(event) =>
                                    void actions.handleSetSpaceShortcutSlot(
                                        index,
                                        event.target.value === "" ? null : event.target.value,
                                    )
                                }
                            >
                                <option value="">Empty</option>
                                {unavailable && <option value={id}>Unavailable Space</option>}
                                {options.map((space) => (
                                    <option key={space.id} value={space.id}>
                                        {space.name}
                                    </option>
                                ))}
                            </select>
                            <IconButton
                                icon={X}
                                className="icon-button"
                                aria-label={`Clear Slot ${n}`}
                                disabled={id === null}
                                onClick={() => void actions.handleSetSpaceShortcutSlot(index, null)}
                            />
                        </li>
                    );
                })}
            </ol>
        </section>
    );
}
