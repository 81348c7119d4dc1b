// Values the panels derive from the catalogue, the lists and the filters.

export interface Selection {
    activeSpaces: Space[];
    activeSpaceTypes: SpaceType[];
    activeSpacesForPicker: Space[];
    selectedQueueItems: ConsumableItem[];
    selectedSpaceLabel: string;
    selectedSpaceTypeLabel: string;
}

export function deriveSelection(
    spaces: readonly Space[],
    spaceTypes: readonly SpaceType[],
    items: readonly ConsumableItem[],
    selectedSpaceId: string | null,
    selectedSpaceTypeId: string | null,
): Selection {
    const activeSpaces = spaces.filter((space) => space.status === "active");
    const activeSpaceTypes = spaceTypes.filter((type) => type.status === "active");
    return {
        activeSpaces,
        activeSpaceTypes,
        activeSpacesForPicker:
            selectedSpaceTypeId === null
                ? activeSpaces
                : activeSpaces.filter((space) => space.spaceTypeId === selectedSpaceTypeId),
        selectedQueueItems: items.filter((item) => item.status !== "deleted"),
        selectedSpaceLabel: activeSpaces.find((space) => space.id === selectedSpaceId)?.name ?? "All Spaces",
        selectedSpaceTypeLabel:
            activeSpaceTypes.find((type) => type.id === selectedSpaceTypeId)?.name ?? "All Space Types",
    };
}
