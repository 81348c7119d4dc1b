// Everything that acts on the current item: the body editor, star, delete and
// next, restore, moving it and its attachments.

import { useCallback, useState, type FormEvent, type KeyboardEvent } from "react";
import { readBlobAsBase64 } from "../../bridge/blobBase64";
import type { DesktopApi } from "../../bridge/desktopApi";
import { failureText } from "../../ui/failureText";
import { useEvent } from "../../ui/hooks";
import type { ImagePreview } from "../../ui/ImagePreviewDialog";
import { fileNameOfPath, queueLabel } from "../../ui/labels";
import { ATTACHMENT_LIMIT_BYTES, ATTACHMENT_LIMIT_MESSAGE, prepareAll } from "../../ui/preparedAttachments";
import {
    useCurrentItem,
    useEditorState,
    useLatestModel,
    useNavigation,
    useQueue,
    useSetStatus,
    useSpacePickers,
    useWorkbenchOperations,
} from "../../state/hooks";
import { nextAfterDelete, nextAfterUnstar } from "./nextItem";

export interface EditingBlock {
    currentItem: ConsumableItem | null;
    editingItemId: string | null;
    editBody: string;
    editSaving: boolean;
    editingCurrentItem: boolean;
    trimmedEditBody: string;
    editSaveDisabled: boolean;
    setEditBody: (text: string) => void;
    startCurrentItemEdit: () => void;
    cancelCurrentItemEdit: () => void;
    resetEditing: () => void;
}

export interface ItemCommands {
    handleCurrentItemBodySubmit: (event?: FormEvent) => Promise<void>;
    handleCurrentItemBodyKeyDown: (event: KeyboardEvent<HTMLTextAreaElement>) => void;
    handleSetCurrentItemStarred: (starred: boolean) => Promise<void>;
    handleDeleteAndNext: () => Promise<void>;
    handleRestore: (item: ConsumableItem) => Promise<void>;
    handleCurrentItemSpaceChange: (spaceId: string) => Promise<void>;
    handleAttachFileToCurrentItem: () => Promise<void>;
    attachFilePathsToCurrentItem: (paths: readonly string[]) => Promise<void>;
    attachPastedFilesToCurrentItem: (files: readonly File[]) => Promise<void>;
    handleDetachItemAsset: (asset: ItemAsset) => Promise<void>;
    handleOpenItemAsset: (asset: ItemAsset) => Promise<void>;
    imagePreview: ImagePreview | null;
    openImagePreview: (preview: ImagePreview) => void;
    closeImagePreview: () => void;
}

export function useItemCommands(api: DesktopApi): {
    editing: EditingBlock;
    itemCommands: ItemCommands;
} {
    const { currentItem, itemUpdated } = useCurrentItem();
    const editor = useEditorState();
    const {
        itemId: editingItemId,
        body: editBody,
        saving: editSaving,
        setEditBody,
        setEditSaving,
        resetEditing,
    } = editor;
    const queueData = useQueue();
    const latest = useLatestModel();
    const setStatus = useSetStatus();
    const spaceFilters = useSpacePickers();
    const { changing } = useWorkbenchOperations();
    const selectedView = useNavigation().navigation.selectedView;
    const [imagePreview, setImagePreview] = useState<ImagePreview | null>(null);

    const inTrash = selectedView === "trash";
    const editingCurrentItem = currentItem !== null && editingItemId === currentItem.id && !inTrash;
    const trimmedEditBody = editBody.trim();
    const editSaveDisabled =
        currentItem === null ||
        !editingCurrentItem ||
        editSaving ||
        trimmedEditBody === "" ||
        trimmedEditBody === currentItem.body;

    const startCurrentItemEdit = useEvent(() => {
        // Also closes the item Space picker.
        if (currentItem !== null && !inTrash) editor.startEdit(currentItem.id, currentItem.body);
    });

    /** The live view, not the one of the moment the step was set up. */
    const view = () => latest().navigation.selectedView;
    const ignore = () => {};

    const handleCurrentItemBodySubmit = useEvent(async (event?: FormEvent) => {
        event?.preventDefault();
        if (currentItem === null || inTrash || editSaveDisabled) return;
        setEditSaving(true);
        try {
            const updated = await changing(() => api.updateItemBody(currentItem.id, trimmedEditBody));
            itemUpdated(updated);
            resetEditing();
            setStatus("Updated capture");
        } catch (failure) {
            setStatus(failureText(failure, "Failed to update capture"), "failure");
        }
        setEditSaving(false);
    });

    const handleCurrentItemBodyKeyDown = useEvent((event: KeyboardEvent<HTMLTextAreaElement>) => {
        // Keys that confirm an input-method composition never save.
        if (event.nativeEvent.isComposing || event.keyCode === 229) return;
        if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            void handleCurrentItemBodySubmit();
        } else if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            if (!editSaving) resetEditing();
        }
    });

    const handleSetCurrentItemStarred = useEvent(async (starred: boolean) => {
        const item = currentItem;
        if (item === null || inTrash) return;
        const unstarringInStarred = view() === "starred" && !starred;
        const next = unstarringInStarred ? nextAfterUnstar(queueData.items, item.id) : null;
        try {
            await changing(() => api.setItemStarred(item.id, starred));
            setStatus(starred ? "Starred capture" : "Unstarred capture");
        } catch (failure) {
            setStatus(failureText(failure, starred ? "Failed to star capture" : "Failed to unstar capture"), "failure");
            return;
        }
        if (unstarringInStarred) {
            await queueData.refresh("starred", next?.id ?? null).catch(ignore);
        } else {
            await queueData.refresh(view(), item.id).catch(ignore);
        }
    });

    const handleDeleteAndNext = useEvent(async () => {
        const item = currentItem;
        if (item === null || inTrash) return;
        const live = queueData.items.filter((candidate) => candidate.status !== "deleted");
        const next = nextAfterDelete(live, item.id);
        try {
            await changing(() => api.deleteItem(item.id));
        } catch (failure) {
            setStatus(failureText(failure, "Failed to delete capture"), "failure");
            return;
        }
        setStatus("Deleted and moved on");
        await queueData.refresh(view(), next?.id ?? null).catch(ignore);
    });

    const handleRestore = useEvent(async (item: ConsumableItem) => {
        let restored: ConsumableItem;
        try {
            restored = await changing(() => api.restoreItem(item.id));
        } catch (failure) {
            setStatus(failureText(failure, "Failed to restore capture"), "failure");
            return;
        }
        setStatus(`Restored to ${queueLabel(restored.queueId)}`);
        await queueData.refresh(view(), null).catch(ignore);
    });

    const handleCurrentItemSpaceChange = useEvent(async (spaceId: string) => {
        const item = currentItem;
        if (item === null) return;
        try {
            const moved = await changing(() => api.updateItemSpace(item.id, spaceId));
            itemUpdated(moved, false);
            spaceFilters.closeItemSpacePicker();
            setStatus(`Moved to ${moved.spaceName}`);
            await queueData.refresh(view(), moved.id);
        } catch (failure) {
            setStatus(failureText(failure, "Failed to move item"), "failure");
        }
    });

    const attachPrepared = useEvent(async (itemId: string, drafts: CaptureAssetDraft[], failures: string[]) => {
        if (drafts.length > 0) {
            let updated: ConsumableItem;
            try {
                updated = await changing(() => api.attachAssetsToItem(itemId, drafts));
            } catch (failure) {
                setStatus(failureText(failure, "Failed to attach file"), "failure");
                return;
            }
            itemUpdated(updated);
            setStatus(drafts.length === 1 ? "Attached file" : `Attached ${drafts.length} files`);
            await queueData.refresh(view(), updated.id).catch(ignore);
        }
        if (failures.length > 0) {
            setStatus(failures.join("; "), "failure");
        }
    });

    const canAttach = () => latest().currentItem !== null && view() !== "trash";

    const attachFilePathsToCurrentItem = useEvent(async (paths: readonly string[]) => {
        const item = latest().currentItem;
        if (item === null || !canAttach() || paths.length === 0) return;
        const { drafts, failures } = await prepareAll(paths, fileNameOfPath, (path) =>
            api.prepareCaptureAssetFromFile(path),
        );
        await attachPrepared(item.id, drafts, failures);
    });

    const attachPastedFilesToCurrentItem = useEvent(async (files: readonly File[]) => {
        const item = latest().currentItem;
        if (item === null || !canAttach() || files.length === 0) return;
        const { drafts, failures } = await prepareAll(
            files,
            (file) => file.name,
            async (file) => {
                if (file.size > ATTACHMENT_LIMIT_BYTES) throw ATTACHMENT_LIMIT_MESSAGE;
                return api.prepareCaptureAssetFromFileBytes(await readBlobAsBase64(file), file.name);
            },
        );
        await attachPrepared(item.id, drafts, failures);
    });

    const handleAttachFileToCurrentItem = useEvent(async () => {
        if (!canAttach()) return;
        let paths: string[] | null;
        try {
            paths = await api.chooseCaptureFiles();
        } catch (failure) {
            setStatus(failureText(failure, "Failed to attach file"), "failure");
            return;
        }
        if (paths === null || paths.length === 0) return;
        await attachFilePathsToCurrentItem(paths);
    });

    const handleDetachItemAsset = useEvent(async (asset: ItemAsset) => {
        const item = currentItem;
        if (item === null || inTrash) return;
        try {
            const updated = await changing(() => api.detachItemAsset(item.id, asset.id));
            itemUpdated(updated);
            setStatus(`Removed ${asset.filename}`);
            await queueData.refresh(view(), updated.id);
        } catch (failure) {
            setStatus(failureText(failure, "Failed to remove attachment"), "failure");
        }
    });

    const handleOpenItemAsset = useEvent(async (asset: ItemAsset) => {
        try {
            await api.openItemAsset(asset);
        } catch (failure) {
            setStatus(failureText(failure, "Failed to open attachment"), "failure");
        }
    });

    const openImagePreview = useCallback((preview: ImagePreview) => setImagePreview(preview), []);
    const closeImagePreview = useCallback(() => setImagePreview(null), []);

    return {
        editing: {
            currentItem,
            editingItemId,
            editBody,
            editSaving,
            editingCurrentItem,
            trimmedEditBody,
            editSaveDisabled,
            setEditBody,
            startCurrentItemEdit,
            cancelCurrentItemEdit: resetEditing,
            resetEditing,
        },
        itemCommands: {
            handleCurrentItemBodySubmit,
            handleCurrentItemBodyKeyDown,
            handleSetCurrentItemStarred,
            handleDeleteAndNext,
            handleRestore,
            handleCurrentItemSpaceChange,
            handleAttachFileToCurrentItem,
            attachFilePathsToCurrentItem,
            attachPastedFilesToCurrentItem,
            handleDetachItemAsset,
            handleOpenItemAsset,
            imagePreview,
            openImagePreview,
            closeImagePreview,
        },
    };
}
