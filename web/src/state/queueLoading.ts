// Loading the queue lists and counts the rail and the item list show.

import type { QueueView } from "./navigation";

export interface QueueCounts {
    inbox: number;
    questions: number;
    starred: number;
    trash: number;
}

export const ZERO_COUNTS: QueueCounts = { inbox: 0, questions: 0, starred: 0, trash: 0 };

export interface QueueLoadRequest {
    view: QueueView;
    spaceId: string | null;
    spaceTypeId: string | null;
    /** The latest spaces, read when the lists have arrived. */
    spaces: () => readonly Space[];
}

export interface QueueLoadResult {
    items: ConsumableItem[];
    counts: QueueCounts;
    wholeProfileCounts: QueueCounts;
}

export type ListItems = (view: string, spaceId: string | null) => Promise<ConsumableItem[]>;

/** Keeps items of active spaces of the given type; without a type every item stays. */
export function applySpaceTypeFilter(
    items: readonly ConsumableItem[],
    spaceTypeId: string | null,
    spaces: readonly Space[],
): ConsumableItem[] {
    if (spaceTypeId === null) {
        return [...items];
    }
    const admitted = new Set(
        spaces.filter((space) => space.status === "active" && space.spaceTypeId === spaceTypeId).map((s) => s.id),
    );
    return items.filter((item) => admitted.has(item.spaceId));
}

export async function loadQueues(listItems: ListItems, request: QueueLoadRequest): Promise<QueueLoadResult> {
    const spaceId = request.spaceId;
    // A Space filter overrides the Space Type filter when loading.
    const spaceTypeId = spaceId !== null ? null : request.spaceTypeId;
    const filtered = Promise.all([
        listItems("inbox", spaceId),
        listItems("questions", spaceId),
        listItems("starred", spaceId),
        listItems("trash", spaceId),
        listItems(request.view, spaceId),
    ]);
    const whole =
        spaceId !== null
            ? Promise.all([listItems("inbox", null), listItems("questions", null), listItems("trash", null)])
            : null;
    const [[inbox, questions, starred, trash, requested], wholeLists] = await Promise.all([filtered, whole]);
    const [wholeInbox, wholeQuestions, wholeTrash] = wholeLists ?? [inbox, questions, trash];
    const spaces = request.spaces();
    const keep = (items: ConsumableItem[]) => applySpaceTypeFilter(items, spaceTypeId, spaces);
    return {
        items: keep(requested),
        counts: {
            inbox: keep(inbox).length,
            questions: keep(questions).length,
            starred: keep(starred).length,
            trash: keep(trash).length,
        },
        wholeProfileCounts: {
            inbox: wholeInbox.length,
            questions: wholeQuestions.length,
            starred: 0,
            trash: wholeTrash.length,
        },
    };
}

/** The preferred item when the list holds it, else the first, else none. */
export function pickCurrentItem(items: readonly ConsumableItem[], preferredId: string | null): ConsumableItem | null {
    if (preferredId !== null) {
        const preferred = items.find((item) => item.id === preferredId);
        if (preferred !== undefined) {
            return preferred;
        }
    }
    return items[0] ?? null;
}
