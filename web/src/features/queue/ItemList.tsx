// The item list panel: heading, search toolbar with the Space filter, and the
// queue rows (sortable) or the search results.

import {
    closestCenter,
    DndContext,
    KeyboardSensor,
    PointerSensor,
    useSensor,
    useSensors,
    type DragEndEvent,
} from "@dnd-kit/core";
import {
    SortableContext,
    sortableKeyboardCoordinates,
    useSortable,
    verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { ChevronDown, CircleAlert, Funnel, ListChecks, LoaderCircle, RotateCcw, Search, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { classNames } from "../../ui/classNames";
import { queueLabel } from "../../ui/labels";
import type { QueueView } from "../../state/navigation";
import { QueueRow, SearchResultRow } from "./ItemRows";
import type { SearchBlock } from "./useSearch";
import type { SpacePickersBlock } from "../../state/hooks";
import { IconButton } from "../../ui/IconButton";

export const ROW_HEIGHT = 76;
const OVERSCAN = 12;

export interface ItemListProps {
    selectedView: QueueView;
    items: ConsumableItem[];
    currentItemId: string | null;
    loading: boolean;
    firstLoad: "loading" | "failed" | "done";
    onRetryLoad: () => void;
    search: SearchBlock;
    spaceFilters: SpacePickersBlock;
    spaceFilterSet: boolean;
    filterButtonName: string | null;
    inert: boolean;
    sortableEnabled: boolean;
    onSelectItem: (item: ConsumableItem) => void;
    onOpenSearchResult: (item: ConsumableItem) => void;
    onDragEnd: (draggedId: string, targetId: string | null) => void;
    /** The Space filter picker, shown while open. */
    filterPicker: ReactNode;
}

function SortableRow(props: {
    item: ConsumableItem;
    selected: boolean;
    showSpace: boolean;
    enabled: boolean;
    onSelect: () => void;
}) {
    const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({
        id: props.item.id,
        disabled: !props.enabled,
    });
    return (
        <QueueRow
            item={props.item}
            selected={props.selected}
            showSpace={props.showSpace}
            rowRef={setNodeRef}
            dragging={isDragging}
            style={{ transform: CSS.Translate.toString(transform), transition }}
            {...(props.enabled ? attributes : {})}
            {...listeners}
            onClick={props.onSelect}
        />
    );
}

/** Renders only the rows in view (and a margin), so long queues stay responsive. */
function useVisibleRange(count: number, container: React.RefObject<HTMLDivElement | null>) {
    const [view, setView] = useState({ top: 0, height: 800 });
    useEffect(() => {
        const element = container.current;
        if (element === null) return;
        // The same range keeps the same state, so the observer's first call after
        // the rows are drawn does not render the list again.
        const update = () => {
            const top = element.scrollTop;
            const height = element.clientHeight || 800;
            setView((seen) => (seen.top === top && seen.height === height ? seen : { top, height }));
        };
        update();
        element.addEventListener("scroll", update, { passive: true });
        const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
        observer?.observe(element);
        return () => {
            element.removeEventListener("scroll", update);
            observer?.disconnect();
        };
    }, [container]);
    const start = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
    const end = Math.min(count, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
    return { start, end };
}

function EmptyState({ icon, text }: { icon: ReactNode; text: string }) {
    return (
        <div className="empty-state">
            {icon}
            <p>{text}</p>
        </div>
    );
}

export function ItemList(props: ItemListProps) {
    const { selectedView, items, search, spaceFilters } = props;
    const label = queueLabel(selectedView);
    const list = useRef<HTMLDivElement>(null);
    const { start, end } = useVisibleRange(items.length, list);
    // Only the rows drawn take part in a drag (the drop names ids, not places),
    // so the sortable context gets their ids alone: with all of them it went
    // over every item of the queue on each render.
    const shown = useMemo(() => items.slice(start, end), [items, start, end]);
    const shownIds = useMemo(() => shown.map((item) => item.id), [shown]);
    const sensors = useSensors(
        useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
        useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
    );
    const onDragEnd = (event: DragEndEvent) => {
        const dragged = String(event.active.id);
        const target = event.over === null ? null : String(event.over.id);
        props.onDragEnd(dragged, target);
        // Enter and Space pick a row up rather than click it, so a row dropped
        // where it was is chosen, as a click would choose it.
        if (target === null || target === dragged) {
            const item = items.find((candidate) => candidate.id === dragged);
            if (item !== undefined) props.onSelectItem(item);
        }
    };

    let content: ReactNode;
    if (search.searchActive) {
        if (search.searchPending) {
            content = <EmptyState icon={<LoaderCircle className="spin" aria-hidden="true" />} text="Searching..." />;
        } else if (search.searchResults.length > 0) {
            content = search.searchResults.map((item) => (
                <SearchResultRow key={item.id} item={item} onOpen={() => props.onOpenSearchResult(item)} />
            ));
        } else {
            content = <EmptyState icon={<Search aria-hidden="true" />} text="No matching captures." />;
        }
    } else if (items.length === 0 && props.firstLoad === "loading") {
        content = <EmptyState icon={<LoaderCircle className="spin" aria-hidden="true" />} text="Loading captures..." />;
    } else if (items.length === 0 && props.firstLoad === "failed") {
        content = (
            <div className="empty-state">
                <CircleAlert aria-hidden="true" />
                <p>Captures could not be loaded.</p>
                <IconButton icon={RotateCcw} className="secondary-button" onClick={props.onRetryLoad}>
                    Try again
                </IconButton>
            </div>
        );
    } else if (items.length === 0) {
        content = (
            <EmptyState
                icon={<ListChecks aria-hidden="true" />}
                text={selectedView === "trash" ? "Trash is clear." : "This queue is clear."}
            />
        );
    } else {
        content = (
            <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
                <SortableContext
                    items={shownIds}
                    strategy={verticalListSortingStrategy}
                    disabled={!props.sortableEnabled}
                >
                    <div className="item-list-spacer" style={{ height: `${start * ROW_HEIGHT}px` }} />
                    {shown.map((item) => (
                        <SortableRow
                            key={item.id}
                            item={item}
                            selected={item.id === props.currentItemId}
                            showSpace={!props.spaceFilterSet}
                            enabled={props.sortableEnabled}
                            onSelect={() => props.onSelectItem(item)}
                        />
                    ))}
                    <div className="item-list-spacer" style={{ height: `${(items.length - end) * ROW_HEIGHT}px` }} />
                </SortableContext>
            </DndContext>
        );
    }

    const filtered = props.filterButtonName !== null;
    return (
        <section className="item-list-panel" aria-label={`${label} items`}>
            <div className="panel-heading list-panel-heading">
                <p className="eyebrow">{selectedView === "trash" ? "Recover or inspect" : "Queue"}</p>
                <h2>{label}</h2>
            </div>
            <div className="search-toolbar">
                <label className="capture-search field-shell">
                    <Search aria-hidden="true" size={16} />
                    <input
                        type="search"
                        aria-label="Search captures"
                        placeholder="Search captures"
                        value={search.searchInput}
                        onChange={(event) => search.setSearchInput(event.target.value)}
                    />
                    {search.searchInput !== "" && (
                        <IconButton
                            icon={X}
                            className="icon-button"
                            aria-label="Clear search"
                            onClick={search.clearSearch}
                        />
                    )}
                </label>
                <div
                    ref={spaceFilters.filterAnchor}
                    className={classNames(
                        "space-filter-wrapper",
                        filtered ? "filtered" : "default",
                        spaceFilters.filterPickerOpen && "open",
                    )}
                >
                    <IconButton
                        icon={Funnel}
                        iconSize={16}
                        className={filtered ? "space-filter-button active" : "space-filter-button"}
                        aria-label={filtered ? `Space filters: ${props.filterButtonName}` : "Space filters"}
                        // No tooltip over the picker it opens.
                        title={spaceFilters.filterPickerOpen ? undefined : "Filter by Space Type or Space"}
                        aria-expanded={spaceFilters.filterPickerOpen}
                        onClick={spaceFilters.toggleSpaceFilterPicker}
                    >
                        {filtered && <span className="space-filter-name">{props.filterButtonName}</span>}
                        {filtered && <ChevronDown aria-hidden="true" size={14} />}
                    </IconButton>
                </div>
                {props.filterPicker}
                {(props.loading || search.searchLoading) && (
                    <LoaderCircle className="spin list-loader" aria-hidden="true" size={18} />
                )}
            </div>
            <div ref={list} className="item-list" inert={props.inert}>
                {content}
            </div>
        </section>
    );
}
