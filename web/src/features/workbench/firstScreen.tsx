// The workbench's first screen as the desktop program writes it into the main
// window's first document, so that the first rows are drawn with the document
// rather than after the page's script has run. It is rendered from the page's
// own components when the UI is built (first-screen.json beside index.html):
// the frame of the first display with a place for the rows and one for each
// count, and a row with a place for each of its values. The program fills
// them from the lists it keeps; the workbench renders the same rows and takes
// the first screen away once its first lists have arrived (Workbench.tsx).

import { renderToStaticMarkup } from "react-dom/server";
import { ConsumePanel, type ConsumePanelProps } from "../current-item/ConsumePanel";
import { ItemList, type ItemListProps } from "../queue/ItemList";
import { QueueRow } from "../queue/ItemRows";
import { QueueRail } from "../queue/QueueRail";
import { SystemMenu } from "../system/SystemMenu";
import { WindowChrome } from "../../ui/WindowChrome";
import type { SearchBlock } from "../queue/useSearch";
import type { SpacePickersBlock } from "../../state/hooks";

export interface FirstScreenTemplate {
    /** The frame: `{{rows}}` where the rows go, `{{inbox}}` … `{{insights}}` for the rail's counts. */
    frame: string;
    /** A queue row: `{{rowClass}}`, `{{current}}`, `{{kind}}`, `{{star}}`, `{{assets}}`, `{{space}}`, `{{body}}`, `{{dateTime}}`, `{{time}}`. */
    row: string;
    /** What stands for `{{star}}` in a starred row. */
    star: string;
    /** What stands for `{{assets}}` in a row with attachments, all images or not, with their `{{count}}`. */
    images: string;
    files: string;
}

const noop = () => {};

// Sample values that cannot occur in the markup around them, each replaced by its place.
const COUNTS = { inbox: 7_000_001, questions: 7_000_002, starred: 7_000_003, trash: 7_000_004 } as const;
const INSIGHTS_COUNT = 7_000_005;
const SAMPLE_BODY = "First-screen sample body";
const SAMPLE_SPACE = "First-screen sample space";
const SAMPLE_TIME = "2001-02-03T04:05:06+00:00";
const ASSET_COUNT = 7;

/** Replaces the one occurrence of `sample` (exactly `times` of them) with `place`. */
function place(markup: string, sample: string, placeName: string, times = 1): string {
    const found = markup.split(sample).length - 1;
    if (found !== times) {
        throw new Error(`first screen: expected ${times} of ${JSON.stringify(sample)} in the markup, found ${found}`);
    }
    return markup.split(sample).join(`{{${placeName}}}`);
}

function sampleItem(extra: Partial<ConsumableItem> = {}): ConsumableItem {
    return {
        id: "item_first_screen",
        body: SAMPLE_BODY,
        bodyFormat: "plain",
        status: "inbox",
        kind: "plain",
        queueId: "inbox",
        spaceId: "space_general",
        spaceName: SAMPLE_SPACE,
        sortKey: "a",
        source: "desktop_hotkey",
        createdAt: SAMPLE_TIME,
        updatedAt: SAMPLE_TIME,
        deletedAt: null,
        purgeAfter: null,
        starredAt: null,
        assets: [],
        ...extra,
    };
}

function sampleAsset(kind: "image" | "file"): ItemAsset {
    return {
        id: "asset_first_screen",
        itemId: "item_first_screen",
        kind,
        captureMode: "file",
        mimeType: "application/octet-stream",
        filename: "sample",
        relativePath: "assets/items/item_first_screen/sample",
        sizeBytes: 1,
        sha256: "",
        width: 0,
        height: 0,
        createdAt: SAMPLE_TIME,
    };
}

const idleSearch: SearchBlock = {
    searchInput: "",
    trimmedSearchInput: "",
    searchActive: false,
    searchQuery: "",
    searchResults: [],
    searchLoading: false,
    searchPending: false,
    setSearchInput: noop,
    clearSearch: noop,
    refreshSearchResults: async () => {},
};

const closedPickers: SpacePickersBlock = {
    filterPickerOpen: false,
    filterSearch: "",
    itemPickerOpen: false,
    itemSearch: "",
    filterAnchor: { current: null },
    itemAnchor: { current: null },
    toggleSpaceFilterPicker: noop,
    closeSpaceFilterPicker: noop,
    setSpaceFilterSearch: noop,
    toggleItemSpacePicker: noop,
    closeItemSpacePicker: noop,
    setItemSpaceSearch: noop,
    setItemSpacePickerOpen: noop,
    closeBothPickers: noop,
};

// The workbench as it first shows the inbox: no filter, no search, the
// chrome's first status, the consume panel waiting for the lists.
function Frame() {
    const list: ItemListProps = {
        selectedView: "inbox",
        items: [],
        currentItemId: null,
        loading: false,
        firstLoad: "loading",
        onRetryLoad: noop,
        search: idleSearch,
        spaceFilters: closedPickers,
        spaceFilterSet: false,
        filterButtonName: null,
        inert: false,
        sortableEnabled: false,
        onSelectItem: noop,
        onOpenSearchResult: noop,
        onDragEnd: noop,
        filterPicker: false,
    };
    const consume = {
        selectedView: "inbox",
        searchActive: false,
        firstLoad: "loading",
        editing: { currentItem: null },
        itemPickerOpen: false,
        itemSpaceAnchor: { current: null },
        onToggleItemSpacePicker: noop,
        itemSpacePicker: false,
    } as unknown as ConsumePanelProps;
    return (
        <div className="app-frame">
            <WindowChrome
                title="Marlinde"
                status="Ready"
                actionSlot={
                    <SystemMenu
                        open={false}
                        attentionCount={0}
                        rows={{ cloudSync: "", updates: "", backups: "", shortcut: "" }}
                        onToggle={noop}
                        onOpenSettings={noop}
                    />
                }
                windowApi={null}
            />
            <div className="app-shell">
                <QueueRail
                    activeDestination="inbox"
                    counts={COUNTS}
                    countsKnown
                    insightsNavCount={INSIGHTS_COUNT}
                    dispatch={noop}
                    windowApi={null}
                    setStatus={noop}
                />
                <ItemList {...list} />
                <ConsumePanel {...consume} />
            </div>
        </div>
    );
}

/** The list's content while it waits for the first lists: where the rows go. */
const WAITING_LIST = /(<div class="item-list">)<div class="empty-state">[\s\S]*?<\/div>(<\/div><\/section>)/;

function frameTemplate(): string {
    let frame = renderToStaticMarkup(<Frame />);
    if (!WAITING_LIST.test(frame)) throw new Error("first screen: no waiting list in the item list panel");
    frame = frame.replace(WAITING_LIST, "$1{{rows}}$2");
    for (const [name, count] of Object.entries(COUNTS)) {
        // In the entry's label and in its count.
        frame = place(frame, String(count), name, 2);
    }
    return place(frame, String(INSIGHTS_COUNT), "insights", 2);
}

function rowTemplate(): string {
    const starred = sampleItem({ starredAt: SAMPLE_TIME, assets: [sampleAsset("image")] });
    let row = renderToStaticMarkup(<QueueRow item={starred} selected showSpace />);
    for (const sample of ['class="item-row selected"', 'aria-current="true"', ">Plain<"]) place(row, sample, "");
    row = row
        .replace('class="item-row selected"', 'class="{{rowClass}}"')
        .replace('aria-current="true"', 'aria-current="{{current}}"')
        .replace(">Plain<", ">{{kind}}<");
    row = place(row, starMarkup(), "star");
    row = place(row, assetMarkup(starred.assets), "assets");
    row = place(row, SAMPLE_SPACE, "space");
    row = place(row, SAMPLE_BODY, "body");
    row = place(row, SAMPLE_TIME, "dateTime");
    // The clock time as formatted here stands between the time element's tags.
    return row.replace(/(<time [^>]*>)[^<]*(<\/time>)/, "$1{{time}}$2");
}

/** The one match of `pattern` in `markup`. */
function only(markup: string, pattern: RegExp, what: string): string {
    const found = markup.match(new RegExp(pattern.source, "g")) ?? [];
    if (found.length !== 1) throw new Error(`first screen: expected one ${what} in a row, found ${found.length}`);
    return found[0]!;
}

function starMarkup(): string {
    const row = renderToStaticMarkup(
        <QueueRow item={sampleItem({ starredAt: SAMPLE_TIME })} selected={false} showSpace={false} />,
    );
    return only(row, /<svg[^>]*item-row-star[\s\S]*?<\/svg>/, "star");
}

function assetMarkup(assets: ItemAsset[]): string {
    const row = renderToStaticMarkup(<QueueRow item={sampleItem({ assets })} selected={false} showSpace={false} />);
    return only(row, /<span class="item-asset-count"[\s\S]*?<\/span>/, "attachment count");
}

function assetsTemplate(kind: "image" | "file"): string {
    const assets = Array.from({ length: ASSET_COUNT }, () => sampleAsset(kind));
    const markup = assetMarkup(assets);
    // In the label ("7 images") and after the icon.
    for (const sample of [`aria-label="${ASSET_COUNT} `, `</svg>${ASSET_COUNT}<`]) place(markup, sample, "count");
    return markup
        .replace(`aria-label="${ASSET_COUNT} `, 'aria-label="{{count}} ')
        .replace(`</svg>${ASSET_COUNT}<`, "</svg>{{count}}<");
}

export function firstScreenTemplate(): FirstScreenTemplate {
    return {
        frame: frameTemplate(),
        row: rowTemplate(),
        star: starMarkup(),
        images: assetsTemplate("image"),
        files: assetsTemplate("file"),
    };
}
