// The main window's surface: chrome, queue rail, item list and consume panel
// (or the insights or settings panel), the Manage Spaces dialog and the two
// floating Space pickers.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { classNames } from "../../ui/classNames";
import type { PageBridge } from "../../bridge/page";
import { FloatingLayer } from "../../ui/FloatingLayer";
import { ImagePreviewDialog } from "../../ui/ImagePreviewDialog";
import { SpacePicker } from "../../ui/SpacePicker";
import { WindowChrome } from "../../ui/WindowChrome";
import { ConsumePanel } from "../current-item/ConsumePanel";
import { useItemCommands } from "../current-item/useItemCommands";
import { ItemList } from "../queue/ItemList";
import { QueueRail, type RailAlert } from "../queue/QueueRail";
import { useSearch } from "../queue/useSearch";
import { useSpaceFilters } from "../queue/useSpaceFilters";
import { ManageSpacesDialog } from "../spaces/ManageSpacesDialog";
import { useSpaceActions } from "../spaces/useSpaceActions";
import type { Destination } from "./navigation";
import { deriveSelection } from "./selection";
import { useWorkbenchData, type WorkbenchData } from "./useWorkbenchData";
import { useWorkbenchEffects } from "./useWorkbenchEffects";

/** What the workbench hands to the blocks that plug into it. */
export interface WorkbenchExtensionContext {
    data: WorkbenchData;
    appVersion: AppVersionInfo | null;
    shortcutStatus: ShortcutStatus | null;
}

/** Where the system blocks (System menu, rail alert, settings, insights) plug into the workbench. */
export interface WorkbenchExtensions {
    systemActions?: (context: WorkbenchExtensionContext) => ReactNode;
    railAlert?: (context: WorkbenchExtensionContext) => RailAlert | null;
    insightsPanel?: (context: WorkbenchExtensionContext) => ReactNode;
    settingsPanel?: (context: WorkbenchExtensionContext) => ReactNode;
}

export interface WorkbenchProps {
    bridge: PageBridge;
    initialDestination?: Destination;
    extensions?: WorkbenchExtensions;
}

export function Workbench({ bridge, initialDestination = "inbox", extensions = {} }: WorkbenchProps) {
    const { api, windowApi } = bridge;
    const data = useWorkbenchData(api, initialDestination);
    const { state, dispatch, catalog, queueData } = data;
    const spaceFilters = useSpaceFilters();
    const search = useSearch(api, state.selectedSpaceId, state.selectedSpaceTypeId, data.setStatus);
    const pendingPreferred = useRef<string | null>(null);
    const { editing, itemCommands } = useItemCommands({
        api,
        data,
        search,
        spaceFilters,
        setPendingPreferredItem: (id) => (pendingPreferred.current = id),
    });
    const spaceActions = useSpaceActions(api, data, spaceFilters);
    const [appVersion, setAppVersion] = useState<AppVersionInfo | null>(null);
    const [shortcutStatus, setShortcutStatus] = useState<ShortcutStatus | null>(null);
    const appName = appVersion?.appName ?? "Marlinde";
    const extensionContext: WorkbenchExtensionContext = { data, appVersion, shortcutStatus };

    const selection = useMemo(
        () => deriveSelection(catalog.spaces, catalog.spaceTypes, queueData.items, state.selectedSpaceId, state.selectedSpaceTypeId),
        [catalog.spaces, catalog.spaceTypes, queueData.items, state.selectedSpaceId, state.selectedSpaceTypeId],
    );
    const modalOpen = spaceActions.spaceManagementOpen;
    const sortableEnabled =
        !modalOpen &&
        !spaceFilters.filterPickerOpen &&
        itemCommands.imagePreview === null &&
        state.selectedSpaceTypeId === null &&
        state.selectedView !== "trash" &&
        state.selectedView !== "starred" &&
        queueData.items.length > 1 &&
        !search.searchActive;

    useWorkbenchEffects({
        api,
        desktopEvents: bridge.desktopEvents,
        subscribeFileDrops: bridge.subscribeFileDrops,
        isApplePlatform: bridge.runtime.isApplePlatform,
        data,
        selection,
        search,
        spaceFilters,
        editing,
        itemCommands,
        modalOpen,
        takePendingPreferredItem: () => {
            const id = pendingPreferred.current;
            pendingPreferred.current = null;
            return id;
        },
        onAppVersion: setAppVersion,
        onShortcutStatus: setShortcutStatus,
    });

    useEffect(() => {
        document.title = appName;
    }, [appName]);

    const closeFilterPicker = useCallback(() => {
        spaceFilters.closeSpaceFilterPicker();
        spaceActions.setNewSpaceName("");
    }, [spaceFilters, spaceActions]);

    const filterPicker = spaceFilters.filterPickerOpen && !modalOpen && (
        <FloatingLayer anchor={spaceFilters.filterAnchor} className="workbench-space-filter-floating" onDismiss={closeFilterPicker}>
            <SpacePicker
                label="Space filters picker"
                spaces={selection.activeSpacesForPicker}
                spaceTypes={selection.activeSpaceTypes}
                selectedSpaceId={state.selectedSpaceId}
                selectedSpaceTypeId={state.selectedSpaceTypeId}
                pinnedSpaceIds={catalog.capturePreferences.pinnedSpaceIds}
                searchText={spaceFilters.filterSearch}
                showTypeChoices
                onChooseSpaceType={(spaceTypeId) => {
                    dispatch({ type: "selectSpaceTypeFilter", spaceTypeId });
                    spaceFilters.setSpaceFilterSearch("");
                }}
                onClear={() => {
                    dispatch({ type: "clearSpaceFilters" });
                    spaceFilters.setSpaceFilterSearch("");
                }}
                onManage={() => spaceActions.handleOpenSpaceManagement("manage")}
                onChooseSpace={(spaceId) => {
                    dispatch({ type: "selectSpaceFilter", spaceId });
                    spaceFilters.closeSpaceFilterPicker();
                }}
                onCancel={spaceFilters.closeSpaceFilterPicker}
                onSearchChange={spaceFilters.setSpaceFilterSearch}
            />
        </FloatingLayer>
    );

    const currentItem = editing.currentItem;
    const itemSpacePicker = currentItem !== null && (
        <FloatingLayer
            anchor={spaceFilters.itemAnchor}
            className="current-item-space-floating"
            onDismiss={spaceFilters.closeItemSpacePicker}
        >
            <SpacePicker
                label="Current item Space picker"
                spaces={selection.activeSpaces}
                spaceTypes={selection.activeSpaceTypes}
                selectedSpaceId={currentItem.spaceId}
                searchText={spaceFilters.itemSearch}
                onChooseSpace={(spaceId) => void itemCommands.handleCurrentItemSpaceChange(spaceId)}
                onCancel={spaceFilters.closeItemSpacePicker}
                onSearchChange={spaceFilters.setItemSpaceSearch}
            />
        </FloatingLayer>
    );

    const filterButtonName =
        state.selectedSpaceId !== null
            ? selection.selectedSpaceLabel
            : state.selectedSpaceTypeId !== null
              ? selection.selectedSpaceTypeLabel
              : null;
    const insightsNavCount =
        queueData.wholeProfileCounts.inbox + queueData.wholeProfileCounts.questions + queueData.wholeProfileCounts.trash;

    let main: ReactNode;
    if (state.activeDestination === "settings") {
        main = extensions.settingsPanel?.(extensionContext) ?? <section className="settings-panel wide-panel" aria-label="Settings" />;
    } else if (state.activeDestination === "insights") {
        main = extensions.insightsPanel?.(extensionContext) ?? <section className="insights-panel wide-panel" aria-label="Insights" />;
    } else {
        main = (
            <>
                <ItemList
                    selectedView={state.selectedView}
                    items={queueData.items}
                    currentItemId={currentItem?.id ?? null}
                    loading={queueData.loading}
                    search={search}
                    spaceFilters={spaceFilters}
                    spaceFilterSet={state.selectedSpaceId !== null}
                    filterButtonName={filterButtonName}
                    inert={modalOpen || spaceFilters.filterPickerOpen}
                    sortableEnabled={sortableEnabled}
                    onSelectItem={itemCommands.handleSelectCurrentItem}
                    onOpenSearchResult={itemCommands.handleOpenSearchResult}
                    onDragEnd={(dragged, target) => void itemCommands.handleItemDragEnd(dragged, target)}
                    filterPicker={filterPicker}
                />
                <ConsumePanel
                    api={api}
                    selectedView={state.selectedView}
                    searchActive={search.searchActive}
                    editing={editing}
                    itemCommands={itemCommands}
                    itemPickerOpen={spaceFilters.itemPickerOpen}
                    itemSpaceAnchor={spaceFilters.itemAnchor}
                    onToggleItemSpacePicker={spaceFilters.toggleItemSpacePicker}
                    itemSpacePicker={itemSpacePicker}
                />
            </>
        );
    }

    return (
        <div className={classNames("app-frame", modalOpen && "modal-open", spaceFilters.filterPickerOpen && "space-filter-open")}>
            <WindowChrome
                title={appName}
                status={data.status}
                actionSlot={extensions.systemActions?.(extensionContext)}
                windowApi={windowApi}
            />
            <div className="app-shell">
                <QueueRail
                    activeDestination={state.activeDestination}
                    counts={queueData.counts}
                    insightsNavCount={insightsNavCount}
                    dispatch={dispatch}
                    windowApi={windowApi}
                    setStatus={data.setStatus}
                    alert={extensions.railAlert?.(extensionContext) ?? null}
                />
                {main}
            </div>
            {spaceActions.spaceManagementOpen && (
                <ManageSpacesDialog
                    spaces={catalog.spaces}
                    spaceTypes={catalog.spaceTypes}
                    pins={catalog.capturePreferences.pinnedSpaceIds}
                    selectedSpaceId={state.selectedSpaceId}
                    actions={spaceActions}
                />
            )}
            {itemCommands.imagePreview !== null && (
                <ImagePreviewDialog {...itemCommands.imagePreview} onClose={itemCommands.closeImagePreview} />
            )}
        </div>
    );
}
