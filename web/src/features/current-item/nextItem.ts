// Which item the panel shows after the current one leaves the list.

/** After a delete: the next of the live items, else the first of them (wrapping), else none. */
export function nextAfterDelete(liveItems: readonly ConsumableItem[], currentId: string): ConsumableItem | null {
    const index = liveItems.findIndex((item) => item.id === currentId);
    const after = index >= 0 ? liveItems[index + 1] : undefined;
    if (after !== undefined) {
        return after;
    }
    const first = liveItems[0];
    return first !== undefined && first.id !== currentId ? first : null;
}

/** After unstarring in the starred view: the next item, else the previous, else none. */
export function nextAfterUnstar(items: readonly ConsumableItem[], currentId: string): ConsumableItem | null {
    const index = items.findIndex((item) => item.id === currentId);
    if (index < 0) {
        return null;
    }
    return items[index + 1] ?? items[index - 1] ?? null;
}
