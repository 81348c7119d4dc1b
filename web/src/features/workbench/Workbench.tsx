// The main window's surface: chrome with the System menu, queue rail, item
// list and consume panel (or the insights or settings panel), the Manage
// Spaces and feedback dialogs and the two floating Space pickers.

import { Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, type ReactNode } from "react";
import { classNames } from "../../ui/classNames";
import type { PageBridge } from "../../bridge/page";
import { useTabWrap } from "../../ui/dialogFocus";
import { FloatingLayer } from "../../ui/FloatingLayer";
import { SpacePicker } from "../../ui/SpacePicker";
import { WindowChrome } from "../../ui/WindowChrome";
import { ConsumePanel } from "../current-item/ConsumePanel";
import { useItemCommands } from "../current-item/useItemCommands";
import { FeedbackCard } from "../feedback/FeedbackCard";
import { useFeedback } from "../feedback/useFeedback";
import { useInsights } from "../insights/useInsights";
import { ItemList } from "../queue/ItemList";
import { QueueRail } from "../queue/QueueRail";
import { useQueueActions } from "../queue/useQueueActions";
import { useSearch } from "../queue/useSearch";
import { useSpaceActions } from "../spaces/useSpaceActions";
import { SystemMenu } from "../system/SystemMenu";
import {
    attentionEntries,
    shortcutBindingText,
    syncLabel,
    systemAlert,
    updateLabel,
    type SystemState,
} from "../system/systemLabels";
import { useBackupActions } from "../system/useBackupActions";
import { useShortcut } from "../system/useShortcut";
import { useSyncActions } from "../system/useSyncActions";
import { useUpdates } from "../system/useUpdates";
import {
    FeedbackDialog,
    ImagePreviewDialog,
    InsightsPanel,
    ManageSpacesDialog,
    preloadLazyPanels,
    SettingsPanel,
} from "./lazyPanels";
import type { Destination } from "../../state/navigation";
import {
    useCatalog,
    useNavigation,
    useQueue,
    useSetStatus,
    useSpacePickers,
    useStatusLine,
    useSyncStatus,
    useWorkbenchOperations,
} from "../../state/hooks";
import { WorkbenchProvider } from "../../state/WorkbenchProvider";
import { deriveSelection } from "./selection";
import { removeFirstScreen } from "./takeOverFirstScreen";
import { useWorkbenchEffects } from "./useWorkbenchEffects";

export interface WorkbenchProps {
    bridge: PageBridge;
    initialDestination?: Destination;
}

export function Workbench({ bridge, initialDestination = "inbox" }: WorkbenchProps) {
    return (
        <WorkbenchProvider api={bridge.api} initialDestination={initialDestination}>
            <WorkbenchSurface bridge={bridge} />
        </WorkbenchProvider>
    );
}

function WorkbenchSurface({ bridge }: { bridge: PageBridge }) {
    const { api, windowApi } = bridge;
    const { navigation: state, dispatch } = useNavigation();
    const { status, failure: statusFailure } = useStatusLine();
    const setStatus = useSetStatus();
    const catalog = useCatalog();
    const queueData = useQueue();
    const { syncStatus } = useSyncStatus();
    const { reloadAfterBackupImport } = useWorkbenchOperations();
    const spaceFilters = useSpacePickers();
    const search = useSearch(api, state.selectedSpaceId, state.selectedSpaceTypeId, setStatus);
    const pendingPreferred = useRef<string | null>(null);
    const { editing, itemCommands } = useItemCommands(api);
    const queueActions = useQueueActions(api, search, (id) => (pendingPreferred.current = id));
    const spaceActions = useSpaceActions(api);
    const shortcut = useShortcut(api, setStatus);
    const updates = useUpdates({
        api,
        setStatus,
        automaticCheckStorage: bridge.hosted ? bridge.runtime.storage : null,
    });
    const syncActions = useSyncActions(api);
    const backups = useBackupActions(api, setStatus, reloadAfterBackupImport);
    const insights = useInsights(api, bridge.runtime);
    const feedback = useFeedback({
        api,
        log: bridge.log,
        runtime: bridge.runtime,
        appVersion: updates.appVersion,
        syncStatus,
        updateState: updates.status,
        setStatus,
    });
    const appName = updates.appVersion?.appName ?? "Marlinde";
    const systemState: SystemState = {
        syncStatus,
        shortcutStatus: shortcut.status,
        shortcutLoading: shortcut.loading,
        updateStatus: updates.status,
        updateResult: updates.result,
        backupPending: backups.pendingImport !== null,
    };
    const attentionCount = attentionEntries(systemState).length;

    const selection = useMemo(
        () =>
            deriveSelection(
                catalog.spaces,
                catalog.spaceTypes,
                queueData.items,
                state.selectedSpaceId,
                state.selectedSpaceTypeId,
            ),
        [catalog.spaces, catalog.spaceTypes, queueData.items, state.selectedSpaceId, state.selectedSpaceTypeId],
    );
    const modalOpen = spaceActions.spaceManagementOpen || feedback.open;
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
        desktopEvents: bridge.desktopEvents,
        subscribeFileDrops: bridge.subscribeFileDrops,
        isApplePlatform: bridge.runtime.isApplePlatform,
        selection,
        search,
        editing,
        itemCommands,
        modalOpen,
        takePendingPreferredItem: () => {
            const id = pendingPreferred.current;
            pendingPreferred.current = null;
            return id;
        },
        loadShortcutStatus: shortcut.load,
        loadAppVersion: updates.loadAppVersion,
        firstDisplayIssued: bridge.firstDisplayIssued,
        onChangeEvent: insights.refreshIfShown,
    });

    useEffect(() => {
        document.title = appName;
    }, [appName]);

    const frame = useRef<HTMLDivElement>(null);
    useTabWrap(frame);

    const firstListsLoaded = queueData.firstLoad === "done";
    // The commit that draws the first lists (or their failure) takes the
    // program's first screen away, so no frame shows neither.
    const firstLoadOver = queueData.firstLoad !== "loading";
    useLayoutEffect(() => {
        if (firstLoadOver) removeFirstScreen();
    }, [firstLoadOver]);
    useEffect(() => {
        if (firstListsLoaded) void preloadLazyPanels();
    }, [firstListsLoaded]);

    const closeFilterPicker = useCallback(() => {
        spaceFilters.closeSpaceFilterPicker();
        spaceActions.setNewSpaceName("");
    }, [spaceFilters, spaceActions]);

    const filterButton = () => spaceFilters.filterAnchor.current?.querySelector("button");
    const filterPicker = spaceFilters.filterPickerOpen && !modalOpen && (
        <FloatingLayer
            anchor={spaceFilters.filterAnchor}
            className="workbench-space-filter-floating"
            onDismiss={closeFilterPicker}
        >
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
                returnFocusTo={filterButton}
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
                returnFocusTo={() => spaceFilters.itemAnchor.current}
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
        queueData.wholeProfileCounts.inbox +
        queueData.wholeProfileCounts.questions +
        queueData.wholeProfileCounts.trash;

    let main: ReactNode;
    if (state.activeDestination === "settings") {
        main = (
            <Suspense fallback={null}>
                <SettingsPanel
                    syncStatus={syncStatus}
                    syncActions={syncActions}
                    shortcut={shortcut}
                    backups={backups}
                    updates={updates}
                    feedbackCard={<FeedbackCard receipt={feedback.receipt} onOpen={feedback.openDialog} />}
                    onBack={() => dispatch({ type: "closeSettings" })}
                />
            </Suspense>
        );
    } else if (state.activeDestination === "insights") {
        main = (
            <Suspense fallback={null}>
                <InsightsPanel
                    insights={insights.insights}
                    loading={insights.loading}
                    range={insights.range}
                    revealed={insights.revealed}
                    onRangeChange={insights.setRange}
                    onToggleRevealed={insights.toggleRevealed}
                />
            </Suspense>
        );
    } else {
        main = (
            <>
                <ItemList
                    selectedView={state.selectedView}
                    items={queueData.items}
                    currentItemId={currentItem?.id ?? null}
                    loading={queueData.loading}
                    firstLoad={queueData.firstLoad}
                    onRetryLoad={() => void queueData.refresh(state.selectedView, null).catch(() => {})}
                    search={search}
                    spaceFilters={spaceFilters}
                    spaceFilterSet={state.selectedSpaceId !== null}
                    filterButtonName={filterButtonName}
                    inert={modalOpen || spaceFilters.filterPickerOpen}
                    sortableEnabled={sortableEnabled}
                    onSelectItem={queueActions.handleSelectCurrentItem}
                    onOpenSearchResult={queueActions.handleOpenSearchResult}
                    onDragEnd={(dragged, target) => void queueActions.handleItemDragEnd(dragged, target)}
                    filterPicker={filterPicker}
                />
                <ConsumePanel
                    api={api}
                    selectedView={state.selectedView}
                    searchActive={search.searchActive}
                    firstLoad={queueData.firstLoad}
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
        <div
            ref={frame}
            className={classNames(
                "app-frame",
                modalOpen && "modal-open",
                spaceFilters.filterPickerOpen && "space-filter-open",
                feedback.open && "feedback-modal-open",
            )}
        >
            <WindowChrome
                title={appName}
                status={status}
                statusFailure={statusFailure}
                actionSlot={
                    <SystemMenu
                        open={state.systemMenuOpen}
                        attentionCount={attentionCount}
                        rows={{
                            cloudSync: syncStatus === null ? "Checking" : syncLabel(syncStatus),
                            updates: updateLabel(updates.status, updates.result),
                            backups: backups.pendingImport !== null ? "Ready" : "Local",
                            shortcut: shortcutBindingText(shortcut.status, shortcut.loading),
                        }}
                        onToggle={() => dispatch({ type: "toggleSystemMenu" })}
                        onOpenSettings={() => dispatch({ type: "openSettings" })}
                    />
                }
                windowApi={windowApi}
            />
            <div className="app-shell">
                <QueueRail
                    activeDestination={state.activeDestination}
                    counts={queueData.counts}
                    countsKnown={firstListsLoaded}
                    insightsNavCount={insightsNavCount}
                    dispatch={dispatch}
                    windowApi={windowApi}
                    setStatus={setStatus}
                    alert={systemAlert(systemState)}
                />
                {main}
            </div>
            <Suspense fallback={null}>
                {spaceActions.spaceManagementOpen && (
                    <ManageSpacesDialog
                        spaces={catalog.spaces}
                        spaceTypes={catalog.spaceTypes}
                        pins={catalog.capturePreferences.pinnedSpaceIds}
                        selectedSpaceId={state.selectedSpaceId}
                        actions={spaceActions}
                        returnFocusTo={filterButton}
                    />
                )}
                {feedback.open && <FeedbackDialog feedback={feedback} />}
                {itemCommands.imagePreview !== null && (
                    <ImagePreviewDialog {...itemCommands.imagePreview} onClose={itemCommands.closeImagePreview} />
                )}
            </Suspense>
        </div>
    );
}
