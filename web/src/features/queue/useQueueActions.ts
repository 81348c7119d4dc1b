// What the item list does to the current item: choosing a row, opening a
// search result, and saving a new order after a drag.

import type { DesktopApi } from "../../bridge/desktopApi";
import { isQueueView } from "../../state/navigation";
import {
    useCurrentItem,
    useLatestModel,
    useNavigation,
    useQueue,
    useSetStatus,
    useWorkbenchOperations,
} from "../../state/hooks";
import { failureText } from "../../ui/failureText";
import { useEvent } from "../../ui/hooks";
import { moveItemId, reorderByIds } from "./reorder";
import type { SearchBlock } from "./useSearch";

export interface QueueActions {
    handleSelectCurrentItem: (item: ConsumableItem) => void;
    handleOpenSearchResult: (item: ConsumableItem) => void;
    handleItemDragEnd: (draggedId: string, targetId: string | null) => Promise<void>;
}

export function useQueueActions(
    api: DesktopApi,
    search: SearchBlock,
    /** Taken once by the next view load after a search result of another queue was opened. */
    setPendingPreferredItem: (itemId: string | null) => void,
): QueueActions {
    const { chooseCurrentItem } = useCurrentItem();
    const { dispatch } = useNavigation();
    const queueData = useQueue();
    const latest = useLatestModel();
    const setStatus = useSetStatus();
    const { changing } = useWorkbenchOperations();
    const ignore = () => {};

    // Also closes the item Space picker and ends the editor.
    const handleSelectCurrentItem = useEvent((item: ConsumableItem) => chooseCurrentItem(item));

    const handleOpenSearchResult = useEvent((item: ConsumableItem) => {
        search.clearSearch();
        const queue = isQueueView(item.queueId) ? item.queueId : "inbox";
        if (item.queueId !== latest().navigation.selectedView) setPendingPreferredItem(item.id);
        dispatch({ type: "openSearchResult", queueId: queue });
        chooseCurrentItem(item);
        void queueData.refresh(queue, item.id).catch(ignore);
    });

    const handleItemDragEnd = useEvent(async (draggedId: string, targetId: string | null) => {
        const current = latest().navigation.selectedView;
        if (current === "trash" || current === "starred") return;
        const items = latest().queue.items;
        const ids = moveItemId(
            items.map((item) => item.id),
            draggedId,
            targetId,
        );
        if (ids === null) return;
        queueData.setItems(reorderByIds(items, ids));
        const hadCurrent = latest().currentItem !== null;
        let saved = false;
        try {
            await changing(() => api.reorderItems(current, latest().navigation.selectedSpaceId, ids));
            saved = true;
            setStatus("Capture order saved");
        } catch (failure) {
            setStatus(failureText(failure, "Failed to save capture order"), "failure");
        }
        const keep = saved && !hadCurrent ? draggedId : (latest().currentItem?.id ?? null);
        await queueData.refresh(current, keep).catch(ignore);
    });

    return { handleSelectCurrentItem, handleOpenSearchResult, handleItemDragEnd };
}
