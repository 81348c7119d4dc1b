// Moving one row of a list onto another row's place.

/** The ids in their new order, or null when nothing moves. */
export function moveItemId(ids: readonly string[], draggedId: string, targetId: string | null): string[] | null {
    if (targetId === null || targetId === draggedId) {
        return null;
    }
    const from = ids.indexOf(draggedId);
    const to = ids.indexOf(targetId);
    if (from < 0 || to < 0) {
        return null;
    }
    const next = [...ids];
    next.splice(from, 1);
    next.splice(to, 0, draggedId);
    return next;
}

export function reorderByIds<T extends { id: string }>(items: readonly T[], ids: readonly string[]): T[] {
    const byId = new Map(items.map((item) => [item.id, item]));
    return ids.map((id) => byId.get(id)).filter((item): item is T => item !== undefined);
}
