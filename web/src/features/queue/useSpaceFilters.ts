// Open flags and search texts of the two Space pickers; at most one is open.

import { useCallback, useMemo, useRef, useState } from "react";

export interface SpaceFiltersBlock {
    filterPickerOpen: boolean;
    filterSearch: string;
    itemPickerOpen: boolean;
    itemSearch: string;
    filterAnchor: React.RefObject<HTMLDivElement | null>;
    itemAnchor: React.RefObject<HTMLButtonElement | null>;
    toggleSpaceFilterPicker: () => void;
    closeSpaceFilterPicker: () => void;
    setSpaceFilterSearch: (text: string) => void;
    toggleItemSpacePicker: () => void;
    closeItemSpacePicker: () => void;
    setItemSpaceSearch: (text: string) => void;
    setItemSpacePickerOpen: (open: boolean) => void;
    closeBothPickers: () => void;
}

export function useSpaceFilters(): SpaceFiltersBlock {
    const [filterPickerOpen, setFilterPickerOpen] = useState(false);
    const [filterSearch, setFilterSearch] = useState("");
    const [itemPickerOpen, setItemPickerOpen] = useState(false);
    const [itemSearch, setItemSearch] = useState("");
    const filterAnchor = useRef<HTMLDivElement>(null);
    const itemAnchor = useRef<HTMLButtonElement>(null);

    const toggleSpaceFilterPicker = useCallback(() => {
        setFilterSearch("");
        if (!filterPickerOpen) {
            setItemPickerOpen(false);
            setItemSearch("");
        }
        setFilterPickerOpen(!filterPickerOpen);
    }, [filterPickerOpen]);
    const closeSpaceFilterPicker = useCallback(() => {
        setFilterPickerOpen(false);
        setFilterSearch("");
    }, []);
    const toggleItemSpacePicker = useCallback(() => {
        setItemSearch("");
        if (!itemPickerOpen) {
            setFilterPickerOpen(false);
            setFilterSearch("");
        }
        setItemPickerOpen(!itemPickerOpen);
    }, [itemPickerOpen]);
    const closeItemSpacePicker = useCallback(() => {
        setItemPickerOpen(false);
        setItemSearch("");
    }, []);
    const setItemSpacePickerOpen = useCallback((open: boolean) => {
        if (open) setFilterPickerOpen(false);
        setItemPickerOpen(open);
    }, []);
    const closeBothPickers = useCallback(() => {
        setFilterPickerOpen(false);
        setFilterSearch("");
        setItemPickerOpen(false);
        setItemSearch("");
    }, []);

    return useMemo(
        () => ({
            filterPickerOpen,
            filterSearch,
            itemPickerOpen,
            itemSearch,
            filterAnchor,
            itemAnchor,
            toggleSpaceFilterPicker,
            closeSpaceFilterPicker,
            setSpaceFilterSearch: setFilterSearch,
            toggleItemSpacePicker,
            closeItemSpacePicker,
            setItemSpaceSearch: setItemSearch,
            setItemSpacePickerOpen,
            closeBothPickers,
        }),
        [
            filterPickerOpen,
            filterSearch,
            itemPickerOpen,
            itemSearch,
            toggleSpaceFilterPicker,
            closeSpaceFilterPicker,
            toggleItemSpacePicker,
            closeItemSpacePicker,
            setItemSpacePickerOpen,
            closeBothPickers,
        ],
    );
}
