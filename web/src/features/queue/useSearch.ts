// The item search: debounced by 200 ms, superseded by newer text or filters,
// answered by the native search with both filters.

import { useCallback, useEffect, useRef, useState } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { useEvent, useLatest } from "../../ui/hooks";
import type { SetStatus } from "../../ui/statusLine";

export const SEARCH_DEBOUNCE_MS = 200;
export const SEARCH_LIMIT = 50;

export interface SearchBlock {
    searchInput: string;
    trimmedSearchInput: string;
    searchActive: boolean;
    searchQuery: string;
    searchResults: ConsumableItem[];
    searchLoading: boolean;
    searchPending: boolean;
    setSearchInput: (text: string) => void;
    clearSearch: () => void;
    refreshSearchResults: (
        query: string,
        spaceId: string | null,
        spaceTypeId: string | null,
        superseded?: () => boolean,
    ) => Promise<void>;
}

export function useSearch(
    api: DesktopApi,
    selectedSpaceId: string | null,
    selectedSpaceTypeId: string | null,
    setStatus: SetStatus,
): SearchBlock {
    const [searchInput, setInput] = useState("");
    const [searchQuery, setSearchQuery] = useState("");
    const [searchResults, setSearchResults] = useState<ConsumableItem[]>([]);
    const [searchLoading, setSearchLoading] = useState(false);
    const searchQueryRef = useLatest(searchQuery);
    const trimmedSearchInput = searchInput.trim();

    const setSearchInput = useCallback((text: string) => {
        setInput(text);
        if (text.trim() !== "") setSearchLoading(true);
    }, []);

    useEffect(() => {
        const trimmed = searchInput.trim();
        if (trimmed === "") {
            setSearchQuery("");
            setSearchResults([]);
            setSearchLoading(false);
            return;
        }
        setSearchLoading(true);
        const timer = window.setTimeout(() => {
            if (trimmed === searchQueryRef.current) {
                setSearchLoading(false);
            } else {
                setSearchQuery(trimmed);
            }
        }, SEARCH_DEBOUNCE_MS);
        return () => window.clearTimeout(timer);
    }, [searchInput, searchQueryRef]);

    const refreshSearchResults = useEvent(
        async (query: string, spaceId: string | null, spaceTypeId: string | null, superseded?: () => boolean) => {
            if (query === "") return;
            setSearchLoading(true);
            const isSuperseded = superseded ?? (() => false);
            try {
                const results = await api.searchItems({
                    query,
                    spaceId,
                    spaceTypeId: spaceId === null ? spaceTypeId : null,
                    limit: SEARCH_LIMIT,
                });
                if (!isSuperseded()) setSearchResults(results);
            } catch {
                if (!isSuperseded()) {
                    setSearchResults([]);
                    setStatus("Search unavailable", "failure");
                }
            }
            if (!isSuperseded()) setSearchLoading(false);
        },
    );

    // Each change of the query or the filters supersedes the search before it.
    const generation = useRef(0);
    useEffect(() => {
        generation.current += 1;
        const mine = generation.current;
        if (searchQuery !== "") {
            void refreshSearchResults(
                searchQuery,
                selectedSpaceId,
                selectedSpaceTypeId,
                () => generation.current !== mine,
            );
        }
    }, [searchQuery, selectedSpaceId, selectedSpaceTypeId, refreshSearchResults]);

    const clearSearch = useCallback(() => {
        setInput("");
        setSearchQuery("");
        setSearchResults([]);
        setSearchLoading(false);
    }, []);

    const searchActive = trimmedSearchInput !== "";
    return {
        searchInput,
        trimmedSearchInput,
        searchActive,
        searchQuery,
        searchResults,
        searchLoading,
        searchPending: searchActive && (searchLoading || searchQuery !== trimmedSearchInput),
        setSearchInput,
        clearSearch,
        refreshSearchResults,
    };
}
