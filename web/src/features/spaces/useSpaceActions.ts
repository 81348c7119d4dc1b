// Space and space-type changes, the pinned slots and the Manage Spaces dialog's
// workbench-level state.

import { useCallback, useEffect, useState, type FormEvent } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { failureText } from "../../ui/failureText";
import { useEvent } from "../../ui/hooks";
import { FALLBACK_SPACE_TYPE_ID, validNewSpaceTypeId } from "../../ui/spaceGrouping";
import { assignPinSlot, normaliseCapturePreferences } from "../../ui/capturePreferences";
import {
    useCatalog,
    useLatestModel,
    useNavigation,
    useQueue,
    useSetStatus,
    useSpacePickers,
    useWorkbenchOperations,
} from "../../state/hooks";

export type SpaceManagementMode = "manage" | "create";

export interface SpaceActions {
    spaceManagementOpen: boolean;
    spaceManagementMode: SpaceManagementMode;
    spaceCreateOpen: boolean;
    newSpaceName: string;
    newSpaceTypeId: string;
    setNewSpaceName: (text: string) => void;
    setNewSpaceTypeId: (id: string) => void;
    handleOpenSpaceManagement: (mode: SpaceManagementMode) => void;
    handleCloseSpaceManagement: () => void;
    handleCancelCreateSpace: () => void;
    handleStartCreateSpace: () => void;
    handleCreateSpace: (event?: FormEvent) => Promise<void>;
    handleRenameSpace: (spaceId: string, name: string) => Promise<void>;
    handleArchiveSpace: (spaceId: string) => Promise<void>;
    handleRestoreSpace: (spaceId: string) => Promise<void>;
    handleUpdateSpaceType: (spaceId: string, spaceTypeId: string) => Promise<void>;
    handleCreateSpaceType: (name: string) => Promise<SpaceType | null>;
    handleRenameSpaceType: (spaceTypeId: string, name: string) => Promise<SpaceType | null>;
    handleArchiveSpaceType: (spaceTypeId: string, replacementSpaceTypeId: string) => Promise<SpaceType | null>;
    handleRestoreSpaceType: (spaceTypeId: string) => Promise<SpaceType | null>;
    handleSetSpaceShortcutSlot: (index: number, spaceId: string | null) => Promise<void>;
}

export function useSpaceActions(api: DesktopApi): SpaceActions {
    const catalog = useCatalog();
    const { changing } = useWorkbenchOperations();
    const setStatus = useSetStatus();
    const { dispatch } = useNavigation();
    const latest = useLatestModel();
    const queueData = useQueue();
    const spaceFilters = useSpacePickers();
    const [spaceManagementOpen, setOpen] = useState(false);
    const [spaceManagementMode, setMode] = useState<SpaceManagementMode>("manage");
    const [spaceCreateOpen, setCreateOpen] = useState(false);
    const [newSpaceName, setNewSpaceName] = useState("");
    const [newSpaceTypeId, setNewSpaceTypeId] = useState(FALLBACK_SPACE_TYPE_ID);

    useEffect(() => {
        setNewSpaceTypeId((current) => validNewSpaceTypeId(current, catalog.spaceTypes));
    }, [catalog.spaceTypes]);

    const handleOpenSpaceManagement = useCallback(
        (mode: SpaceManagementMode) => {
            spaceFilters.closeSpaceFilterPicker();
            setMode(mode);
            setCreateOpen(mode === "create");
            if (mode === "create") {
                setNewSpaceName("");
                setNewSpaceTypeId(latest().navigation.selectedSpaceTypeId ?? FALLBACK_SPACE_TYPE_ID);
            }
            setOpen(true);
        },
        [spaceFilters, latest],
    );
    const handleCloseSpaceManagement = useCallback(() => {
        setOpen(false);
        setCreateOpen(false);
        setNewSpaceName("");
        setNewSpaceTypeId(FALLBACK_SPACE_TYPE_ID);
    }, []);

    const reloadLists = () => {
        const model = latest();
        return queueData.refresh(model.navigation.selectedView, model.currentItem?.id ?? null);
    };

    const handleCreateSpace = useEvent(async (event?: FormEvent) => {
        event?.preventDefault();
        const name = newSpaceName.trim();
        if (name === "") return;
        let created: Space;
        try {
            created = await changing(() => api.createSpace(name, newSpaceTypeId));
        } catch (failure) {
            setStatus(failureText(failure, "Failed to create Space"), "failure");
            return;
        }
        setNewSpaceName("");
        setNewSpaceTypeId(created.spaceTypeId);
        setCreateOpen(false);
        spaceFilters.closeSpaceFilterPicker();
        setOpen(false);
        dispatch({ type: "selectCreatedSpace", spaceId: created.id, spaceTypeId: created.spaceTypeId });
        setStatus(`Created Space ${created.name}`);
        await catalog.refreshSpaces();
    });

    /** One row of space or type operation: command, status, reloads; any failure shows the fallback. */
    async function runRow<T extends { name: string }>(
        call: () => Promise<T>,
        before: ((record: T) => void) | null,
        statusOf: (record: T) => string,
        alsoRefreshLists: boolean,
        fallback: string,
    ): Promise<T | null> {
        try {
            const record = await changing(call);
            before?.(record);
            setStatus(statusOf(record));
            await catalog.refreshSpaces();
            if (alsoRefreshLists) await reloadLists();
            return record;
        } catch (failure) {
            setStatus(failureText(failure, fallback), "failure");
            return null;
        }
    }

    const handleRenameSpace = useEvent(async (spaceId: string, name: string) => {
        await runRow(
            () => api.renameSpace(spaceId, name),
            null,
            (s) => `Renamed Space ${s.name}`,
            true,
            "Failed to rename Space",
        );
    });
    const handleArchiveSpace = useEvent(async (spaceId: string) => {
        await runRow(
            () => api.archiveSpace(spaceId),
            () => dispatch({ type: "clearSelectedSpaceIf", spaceId }),
            (s) => `Archived Space ${s.name}`,
            true,
            "Failed to archive Space",
        );
    });
    const handleRestoreSpace = useEvent(async (spaceId: string) => {
        await runRow(
            () => api.restoreSpace(spaceId),
            null,
            (s) => `Restored Space ${s.name}`,
            false,
            "Failed to restore Space",
        );
    });
    const handleUpdateSpaceType = useEvent(async (spaceId: string, spaceTypeId: string) => {
        await runRow(
            () => api.updateSpaceType(spaceId, spaceTypeId),
            null,
            (s) => `Updated Space Type for ${s.name}`,
            true,
            "Failed to update Space Type",
        );
    });
    const handleCreateSpaceType = useEvent((name: string) =>
        runRow(
            () => api.createSpaceType(name),
            null,
            (t) => `Created Space Type ${t.name}`,
            false,
            "Failed to create Space Type",
        ),
    );
    const handleRenameSpaceType = useEvent((spaceTypeId: string, name: string) =>
        runRow(
            () => api.renameSpaceType(spaceTypeId, name),
            null,
            (t) => `Renamed Space Type ${t.name}`,
            false,
            "Failed to rename Space Type",
        ),
    );
    const handleArchiveSpaceType = useEvent((spaceTypeId: string, replacementSpaceTypeId: string) =>
        runRow(
            () => api.archiveSpaceType(spaceTypeId, replacementSpaceTypeId),
            () => dispatch({ type: "clearSelectedSpaceTypeIf", spaceTypeId }),
            (t) => `Archived Space Type ${t.name}`,
            true,
            "Failed to archive Space Type",
        ),
    );
    const handleRestoreSpaceType = useEvent((spaceTypeId: string) =>
        runRow(
            () => api.restoreSpaceType(spaceTypeId),
            null,
            (t) => `Restored Space Type ${t.name}`,
            false,
            "Failed to restore Space Type",
        ),
    );

    const handleSetSpaceShortcutSlot = useEvent(async (index: number, spaceId: string | null) => {
        const held = catalog.capturePreferences;
        const next = normaliseCapturePreferences({
            ...held,
            pinnedSpaceIds: assignPinSlot(held.pinnedSpaceIds, index, spaceId),
        });
        // Shown at once, before the command answers.
        catalog.setCapturePreferences(next);
        try {
            catalog.setCapturePreferences(await api.setCapturePreferences(next));
            setStatus(
                spaceId === null ? `Space shortcut slot ${index + 1} cleared` : `Space pinned to slot ${index + 1}`,
            );
        } catch (failure) {
            setStatus(failureText(failure, "Failed to update Space shortcut slot"), "failure");
            await catalog.refreshSpaces();
        }
    });

    return {
        spaceManagementOpen,
        spaceManagementMode,
        spaceCreateOpen,
        newSpaceName,
        newSpaceTypeId,
        setNewSpaceName,
        setNewSpaceTypeId,
        handleOpenSpaceManagement,
        handleCloseSpaceManagement,
        handleCancelCreateSpace: handleCloseSpaceManagement,
        handleStartCreateSpace: () => handleOpenSpaceManagement("create"),
        handleCreateSpace,
        handleRenameSpace,
        handleArchiveSpace,
        handleRestoreSpace,
        handleUpdateSpaceType,
        handleCreateSpaceType,
        handleRenameSpaceType,
        handleArchiveSpaceType,
        handleRestoreSpaceType,
        handleSetSpaceShortcutSlot,
    };
}
