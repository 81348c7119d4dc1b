// Spaces grouped by their space type, in the order every Space list shows them.

export const FALLBACK_SPACE_TYPE_ID = "space_type_other";

export interface SpaceGroup {
    spaceType: SpaceType;
    spaces: Space[];
}

export interface SpaceGroupingInput {
    spaces: readonly Space[];
    spaceTypes: readonly SpaceType[];
    restrictToSpaceTypeId?: string | null;
    pinnedSpaceIds?: readonly (string | null)[];
    query?: string;
    locale?: string;
}

const BUILT_IN_FALLBACK: SpaceType = {
    id: FALLBACK_SPACE_TYPE_ID,
    name: "Other",
    sortOrder: 70,
    status: "active",
    isSystem: true,
    createdAt: "",
    updatedAt: "",
    archivedAt: null,
};

export function normaliseSpaceQuery(text: string, locale?: string): string {
    return text.trim().toLocaleLowerCase(locale);
}

export function compareByName(a: string, b: string, locale?: string): number {
    return a.localeCompare(b, locale);
}

/** By sortOrder, then name. */
export function orderSpaceTypes(types: readonly SpaceType[], locale?: string): SpaceType[] {
    return [...types].sort((a, b) => a.sortOrder - b.sortOrder || compareByName(a.name, b.name, locale));
}

export function groupSpaces(input: SpaceGroupingInput): SpaceGroup[] {
    const { locale } = input;
    const query = normaliseSpaceQuery(input.query ?? "", locale);
    const pins = input.pinnedSpaceIds ?? [];
    const given = new Set(input.spaceTypes.map((type) => type.id));
    const fallback = input.spaceTypes.find((type) => type.id === FALLBACK_SPACE_TYPE_ID) ?? BUILT_IN_FALLBACK;

    let types = orderSpaceTypes(input.spaceTypes, locale);
    if (!given.has(FALLBACK_SPACE_TYPE_ID)) {
        types.push(fallback);
    }
    const restrict = input.restrictToSpaceTypeId;
    if (restrict !== undefined && restrict !== null) {
        types = types.filter((type) => type.id === restrict);
    }

    const normalisedName = new Map<string, string>();
    const nameOf = (space: Space) => {
        let name = normalisedName.get(space.id);
        if (name === undefined) {
            name = normaliseSpaceQuery(space.name, locale);
            normalisedName.set(space.id, name);
        }
        return name;
    };
    const matchRank = (space: Space) => {
        if (query === "") return 2;
        const name = nameOf(space);
        return name === query ? 0 : name.startsWith(query) ? 1 : 2;
    };
    const pinRank = (space: Space) => {
        const slot = pins.indexOf(space.id);
        return slot < 0 ? pins.length + 1 : slot;
    };

    const byType = new Map<string, Space[]>();
    for (const space of input.spaces) {
        if (query !== "" && !nameOf(space).includes(query)) {
            continue;
        }
        const typeId = given.has(space.spaceTypeId) ? space.spaceTypeId : FALLBACK_SPACE_TYPE_ID;
        const list = byType.get(typeId);
        if (list === undefined) {
            byType.set(typeId, [space]);
        } else {
            list.push(space);
        }
    }

    const groups: SpaceGroup[] = [];
    for (const spaceType of types) {
        const spaces = byType.get(spaceType.id);
        if (spaces === undefined || spaces.length === 0) {
            continue;
        }
        spaces.sort(
            (a, b) =>
                Number(a.status !== "active") - Number(b.status !== "active") ||
                matchRank(a) - matchRank(b) ||
                pinRank(a) - pinRank(b) ||
                compareByName(a.name, b.name, locale),
        );
        groups.push({ spaceType, spaces });
    }
    return groups;
}

/** The first active space in group order. */
export function firstSearchedSpace(groups: readonly SpaceGroup[]): Space | null {
    for (const group of groups) {
        const space = group.spaces.find((candidate) => candidate.status === "active");
        if (space !== undefined) {
            return space;
        }
    }
    return null;
}

/** The slot (1-9) of a pinned space, or null. */
export function pinSlotOf(pins: readonly (string | null)[], spaceId: string): number | null {
    const index = pins.indexOf(spaceId);
    return index < 0 ? null : index + 1;
}

/** The New Space type stays valid as the types change. */
export function validNewSpaceTypeId(current: string, spaceTypes: readonly SpaceType[]): string {
    const active = spaceTypes.filter((type) => type.status === "active");
    if (active.some((type) => type.id === current)) return current;
    if (active.some((type) => type.id === FALLBACK_SPACE_TYPE_ID)) return FALLBACK_SPACE_TYPE_ID;
    return active[0]?.id ?? FALLBACK_SPACE_TYPE_ID;
}
