// The two kinds of list row: a queue row and a search result row.

import { Image, Paperclip, Star } from "lucide-react";
import { classNames } from "../../ui/classNames";
import type { ButtonHTMLAttributes, Ref } from "react";
import { attachmentCount, collapseWhiteSpace, kindLabel, queueLabel } from "../../ui/labels";
import { formatClockTime } from "../../ui/timestamps";

function StarMark({ item }: { item: ConsumableItem }) {
    return item.starredAt !== null ? (
        <Star className="item-row-star" role="img" aria-label="Starred" fill="currentColor" size={14} />
    ) : null;
}

function AssetCount({ item }: { item: ConsumableItem }) {
    const count = attachmentCount(item.assets);
    if (count === null) return null;
    const Icon = count.allImages ? Image : Paperclip;
    return (
        <span className="item-asset-count" aria-label={count.label}>
            <Icon aria-hidden="true" size={13} />
            {count.count}
        </span>
    );
}

function Time({ item }: { item: ConsumableItem }) {
    return (
        <time className="item-row-time" dateTime={item.createdAt}>
            {formatClockTime(item.createdAt)}
        </time>
    );
}

export interface QueueRowProps extends ButtonHTMLAttributes<HTMLButtonElement> {
    item: ConsumableItem;
    selected: boolean;
    showSpace: boolean;
    rowRef?: Ref<HTMLButtonElement>;
    dragging?: boolean;
}

export function QueueRow({ item, selected, showSpace, rowRef, dragging = false, className, ...rest }: QueueRowProps) {
    return (
        <button
            ref={rowRef}
            type="button"
            className={classNames("item-row", selected && "selected", dragging && "dragging", className)}
            aria-current={selected}
            {...rest}
        >
            <span className="item-row-meta">
                <span className="item-row-kind">{kindLabel(item.kind)}</span>
                <StarMark item={item} />
                <AssetCount item={item} />
                {showSpace && <span className="item-row-space">{item.spaceName}</span>}
            </span>
            <span className="item-row-body">{collapseWhiteSpace(item.body)}</span>
            <Time item={item} />
        </button>
    );
}

export function SearchResultRow({ item, onOpen }: { item: ConsumableItem; onOpen: () => void }) {
    return (
        <button type="button" className="item-row search-result-row" onClick={onOpen}>
            <span className="item-row-meta">
                <span className="item-row-kind">{queueLabel(item.queueId)}</span>
                <StarMark item={item} />
                <AssetCount item={item} />
                <Time item={item} />
            </span>
            <span className="item-row-body">{collapseWhiteSpace(item.body)}</span>
            <span className="search-result-space">{item.spaceName}</span>
        </button>
    );
}
