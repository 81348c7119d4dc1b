// The floating chooser of spaces, grouped by space type, with optional type
// choices, search, pins and a manage action.

import { Settings, X } from "lucide-react";
import { useEffect, useMemo, useRef, type KeyboardEvent } from "react";
import { firstSearchedSpace, groupSpaces, pinSlotOf } from "./spaceGrouping";
import { IconButton } from "./IconButton";
import { useDialogFocus } from "./dialogFocus";

export interface SpacePickerProps {
    label: string;
    spaces: readonly Space[];
    spaceTypes: readonly SpaceType[];
    selectedSpaceId: string | null;
    selectedSpaceTypeId?: string | null;
    /** Normalised pins; without them no slot numbers are shown and pins do not order. */
    pinnedSpaceIds?: readonly (string | null)[];
    searchText: string;
    showSearch?: boolean;
    focusSearchOnOpen?: boolean;
    showTypeChoices?: boolean;
    onChooseSpaceType?: (spaceTypeId: string | null) => void;
    onClear?: () => void;
    onManage?: () => void;
    onChooseSpace: (spaceId: string) => void;
    onCancel: () => void;
    /** Where the focus returns when the control that opened the picker has gone. */
    returnFocusTo?: () => HTMLElement | null | undefined;
    onSearchChange: (text: string) => void;
}

export function SpacePicker(props: SpacePickerProps) {
    const {
        label,
        spaces,
        spaceTypes,
        selectedSpaceId,
        selectedSpaceTypeId = null,
        pinnedSpaceIds,
        searchText,
        showSearch = true,
        focusSearchOnOpen = true,
        showTypeChoices = false,
    } = props;
    const searchField = useRef<HTMLInputElement>(null);
    const root = useRef<HTMLDivElement>(null);
    const onKeyDown = useDialogFocus(root, { onEscape: props.onCancel, fallbackReturn: props.returnFocusTo });
    useEffect(() => {
        if (showSearch && focusSearchOnOpen) searchField.current?.focus();
    }, [showSearch, focusSearchOnOpen]);

    const groups = useMemo(
        () =>
            groupSpaces({
                spaces,
                spaceTypes,
                restrictToSpaceTypeId: selectedSpaceTypeId,
                pinnedSpaceIds: pinnedSpaceIds ?? [],
                query: searchText,
            }),
        [spaces, spaceTypes, selectedSpaceTypeId, pinnedSpaceIds, searchText],
    );
    const pins = pinnedSpaceIds ?? [];
    const showClear =
        props.onClear !== undefined &&
        (selectedSpaceId !== null || selectedSpaceTypeId !== null || searchText.trim() !== "");

    const onSearchKeyDown = (event: KeyboardEvent) => {
        if (event.key !== "Enter") return;
        const first = firstSearchedSpace(groups);
        if (first !== null) {
            event.preventDefault();
            event.stopPropagation();
            props.onChooseSpace(first.id);
        }
    };

    return (
        <div ref={root} className="space-picker" role="dialog" aria-label={label} onKeyDown={onKeyDown}>
            {showTypeChoices && (
                <section className="space-picker-type-filter" aria-label="Space Type choices">
                    <div className="space-picker-type-heading">
                        <h3>Space Type</h3>
                        {showClear && (
                            <IconButton
                                icon={X}
                                iconSize={14}
                                className="link-button"
                                onClick={() => {
                                    props.onClear?.();
                                    // The button goes with the filters: keep the focus inside the picker.
                                    searchField.current?.focus();
                                }}
                            >
                                Clear filters
                            </IconButton>
                        )}
                    </div>
                    <div className="space-picker-type-choices">
                        <button
                            type="button"
                            className={selectedSpaceTypeId === null ? "type-choice selected" : "type-choice"}
                            aria-label="All Space Types"
                            aria-pressed={selectedSpaceTypeId === null}
                            onClick={() => props.onChooseSpaceType?.(null)}
                        >
                            All
                        </button>
                        {spaceTypes.map((type) => (
                            <button
                                key={type.id}
                                type="button"
                                className={selectedSpaceTypeId === type.id ? "type-choice selected" : "type-choice"}
                                aria-pressed={selectedSpaceTypeId === type.id}
                                onClick={() => props.onChooseSpaceType?.(type.id)}
                            >
                                {type.name}
                            </button>
                        ))}
                    </div>
                </section>
            )}
            {showSearch && (
                <input
                    ref={searchField}
                    type="search"
                    className="space-picker-search"
                    aria-label="Search Spaces"
                    placeholder="Search Spaces"
                    value={searchText}
                    onChange={(event) => props.onSearchChange(event.target.value)}
                    onKeyDown={onSearchKeyDown}
                />
            )}
            <div className="space-picker-groups">
                {groups.map((group) => (
                    <section key={group.spaceType.id} className="space-picker-group">
                        <h3>{group.spaceType.name}</h3>
                        {group.spaces.map((space) => {
                            const slot = pinnedSpaceIds !== undefined ? pinSlotOf(pins, space.id) : null;
                            const selected = space.id === selectedSpaceId;
                            return (
                                <button
                                    key={space.id}
                                    type="button"
                                    className={selected ? "space-picker-option selected" : "space-picker-option"}
                                    aria-pressed={selected}
                                    onClick={() => props.onChooseSpace(space.id)}
                                >
                                    <span className="space-picker-option-name">{space.name}</span>
                                    {slot !== null && <span className="slot-badge">Slot {slot}</span>}
                                </button>
                            );
                        })}
                    </section>
                ))}
            </div>
            {props.onManage !== undefined && (
                <footer className="space-picker-footer">
                    <IconButton icon={Settings} className="secondary-button" onClick={props.onManage}>
                        Manage Spaces
                    </IconButton>
                </footer>
            )}
        </div>
    );
}
