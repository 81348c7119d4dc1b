// The Quick Capture Space switcher: search, grouped spaces with their slots,
// and a row that creates a space.

import { useEffect, useMemo, useRef, type KeyboardEvent } from "react";
import { firstSearchedSpace, groupSpaces, pinSlotOf } from "../../ui/spaceGrouping";
import { useDialogFocus } from "../../ui/dialogFocus";

export interface SpaceSwitcherProps {
    activeSpaces: readonly Space[];
    spaceTypes: readonly SpaceType[];
    pins: readonly (string | null)[];
    selectedSpaceId: string | null;
    search: string;
    newSpaceName: string;
    newSpaceTypeId: string;
    onSearchChange: (text: string) => void;
    onNewSpaceNameChange: (text: string) => void;
    onNewSpaceTypeChange: (id: string) => void;
    onSelect: (spaceId: string) => void;
    onCreate: () => void;
}

export function SpaceSwitcher(props: SpaceSwitcherProps) {
    const searchField = useRef<HTMLInputElement>(null);
    useEffect(() => searchField.current?.focus(), []);
    // Escape is the view's (it closes the switcher and focuses the mode button).
    const root = useRef<HTMLDivElement>(null);
    const onKeyDown = useDialogFocus(root);
    const groups = useMemo(
        () =>
            groupSpaces({
                spaces: props.activeSpaces,
                spaceTypes: props.spaceTypes,
                pinnedSpaceIds: props.pins,
                query: props.search,
            }),
        [props.activeSpaces, props.spaceTypes, props.pins, props.search],
    );
    const onSearchKey = (event: KeyboardEvent) => {
        if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
        event.preventDefault();
        const first = firstSearchedSpace(groups);
        if (first !== null) props.onSelect(first.id);
    };
    const onNewNameKey = (event: KeyboardEvent) => {
        if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
        event.preventDefault();
        props.onCreate();
    };
    return (
        <div ref={root} className="space-switcher" role="dialog" aria-label="Space switcher" onKeyDown={onKeyDown}>
            <input
                ref={searchField}
                type="search"
                aria-label="Search Spaces"
                placeholder="Search Spaces"
                value={props.search}
                onChange={(event) => props.onSearchChange(event.target.value)}
                onKeyDown={onSearchKey}
            />
            <div className="space-switcher-groups">
                {groups.length === 0 && <p className="space-switcher-empty">No Spaces</p>}
                {groups.map((group) => (
                    <section key={group.spaceType.id}>
                        <h3>{group.spaceType.name}</h3>
                        {group.spaces.map((space) => {
                            const slot = pinSlotOf(props.pins, space.id);
                            const selected = space.id === props.selectedSpaceId;
                            return (
                                <button
                                    key={space.id}
                                    type="button"
                                    className={selected ? "space-switcher-option selected" : "space-switcher-option"}
                                    aria-pressed={selected}
                                    onClick={() => props.onSelect(space.id)}
                                >
                                    <span>{space.name}</span>
                                    {slot !== null && <span className="slot-badge">{slot}</span>}
                                </button>
                            );
                        })}
                    </section>
                ))}
            </div>
            <div className="space-switcher-create">
                <input
                    aria-label="New Space"
                    placeholder="New Space"
                    value={props.newSpaceName}
                    onChange={(event) => props.onNewSpaceNameChange(event.target.value)}
                    onKeyDown={onNewNameKey}
                />
                <select
                    aria-label="Space Type"
                    value={props.newSpaceTypeId}
                    onChange={(event) => props.onNewSpaceTypeChange(event.target.value)}
                >
                    {props.spaceTypes.map((type) => (
                        <option key={type.id} value={type.id}>
                            {type.name}
                        </option>
                    ))}
                </select>
                <button
                    type="button"
                    className="secondary-button"
                    disabled={props.newSpaceName.trim() === ""}
                    onClick={props.onCreate}
                >
                    Create Space
                </button>
            </div>
        </div>
    );
}
