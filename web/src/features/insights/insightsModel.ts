// The insights, computed in the page from the whole profile's items: totals,
// capture rhythm, each space's share, the age of open items, keywords and the
// latest captures. Pure: the same items, clock, range and spaces give the same
// result. All calendar arithmetic is in UTC.

import { parseRfc3339 } from "../../ui/timestamps";

export type InsightsRange = "30d" | "all";
export type RhythmGranularity = "day" | "week" | "month";

export const DAY_MS = 86_400_000;
const RANGE_DAYS = 30;
const VISIBLE_SPACE_ROWS = 5;
const KEYWORD_LIMIT = 8;
const SAMPLE_LIMIT = 4;
export const OTHER_SPACES_ID = "__other_spaces";

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const STOP_WORDS = new Set([
    "about",
    "after",
    "again",
    "also",
    "and",
    "marlinde",
    "does",
    "from",
    "have",
    "into",
    "need",
    "needs",
    "next",
    "that",
    "the",
    "this",
    "with",
    "will",
    "what",
    "when",
    "where",
    "which",
    "your",
]);

export interface InsightsTotals {
    captured: number;
    active: number;
    questions: number;
    trash: number;
    questionRatio: number;
}

export interface RhythmBucket {
    day: string;
    label: string;
    count: number;
}

export interface SpaceRow {
    spaceId: string;
    spaceName: string;
    total: number;
    active: number;
    questions: number;
    trash: number;
    share: number;
    oldestActiveAgeDays: number | null;
}

export interface InsightsHealth {
    freshActive: number;
    agingActive: number;
    staleActive: number;
    oldQuestions: number;
    oldestActiveAgeDays: number | null;
}

export interface KeywordChip {
    term: string;
    count: number;
}

export interface SampleCapture {
    id: string;
    body: string;
    createdAt: string;
    queueId: string;
    spaceName: string;
}

export interface Insights {
    range: InsightsRange;
    totals: InsightsTotals;
    dailyRhythm: RhythmBucket[];
    rhythmGranularity: RhythmGranularity;
    rhythmLabel: string;
    rhythmStartLabel: string;
    rhythmEndLabel: string;
    spaceRows: SpaceRow[];
    visibleSpaceRows: SpaceRow[];
    otherSpaceRow: SpaceRow | null;
    hiddenSpaceCount: number;
    health: InsightsHealth;
    keywordChips: KeywordChip[];
    sampleCaptures: SampleCapture[];
}

export interface InsightsInput {
    items: readonly ConsumableItem[];
    now: number;
    range: InsightsRange;
    activeSpaces: readonly Space[];
}

/** part / whole × 100 to the nearest whole number, halves upwards; 0 for an empty whole. */
export function wholePercent(part: number, whole: number): number {
    // In integers, so 29 of 200 is 15 and not a floating-point 14.4999….
    return whole === 0 ? 0 : Math.floor((200 * part + whole) / (2 * whole));
}

function startOfUtcDay(ms: number): number {
    return Math.floor(ms / DAY_MS) * DAY_MS;
}

function bucketStart(ms: number, granularity: RhythmGranularity): number {
    const day = startOfUtcDay(ms);
    if (granularity === "day") return day;
    if (granularity === "week") {
        const weekday = new Date(day).getUTCDay(); // 0 is Sunday; weeks begin on Monday
        return day - ((weekday + 6) % 7) * DAY_MS;
    }
    const date = new Date(day);
    return Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), 1);
}

function nextBucket(ms: number, granularity: RhythmGranularity): number {
    if (granularity === "day") return ms + DAY_MS;
    if (granularity === "week") return ms + 7 * DAY_MS;
    const date = new Date(ms);
    return Date.UTC(date.getUTCFullYear(), date.getUTCMonth() + 1, 1);
}

function isoDay(ms: number): string {
    return new Date(ms).toISOString().slice(0, 10);
}

function monthDay(ms: number): string {
    const date = new Date(ms);
    return `${MONTHS[date.getUTCMonth()]} ${date.getUTCDate()}`;
}

function monthYear(ms: number): string {
    const date = new Date(ms);
    return `${MONTHS[date.getUTCMonth()]} ${date.getUTCFullYear()}`;
}

function fullDate(ms: number): string {
    return `${monthDay(ms)}, ${new Date(ms).getUTCFullYear()}`;
}

function bucketLabel(ms: number, granularity: RhythmGranularity): string {
    if (granularity === "day") return fullDate(ms);
    if (granularity === "week") return `Week of ${fullDate(ms)}`;
    return monthYear(ms);
}

function edgeLabel(ms: number, granularity: RhythmGranularity): string {
    return granularity === "day" ? monthDay(ms) : monthYear(ms);
}

const RHYTHM_LABELS: Record<RhythmGranularity, string> = { day: "Daily", week: "Weekly", month: "Monthly" };

/** Whole days elapsed from `createdAt` to the clock, never below 0. */
export function ageInDays(createdAtMs: number, now: number): number {
    return Math.max(0, Math.floor((now - createdAtMs) / DAY_MS));
}

/** Words of at least four characters, each once, that are not stop words. */
export function keywordsOf(body: string): Set<string> {
    const words = body
        .toLowerCase()
        .replace(/[^\p{L}\p{N}\s]/gu, " ")
        .split(/\s+/u)
        .filter((word) => word.length >= 4 && !STOP_WORDS.has(word));
    return new Set(words);
}

interface TimedItem {
    item: ConsumableItem;
    /** Epoch milliseconds of `createdAt`; NaN when it cannot be read. */
    at: number;
}

function earliestByText(items: readonly TimedItem[]): TimedItem | null {
    let earliest: TimedItem | null = null;
    for (const entry of items) {
        if (earliest === null || entry.item.createdAt < earliest.item.createdAt) earliest = entry;
    }
    return earliest;
}

function rhythm(inRange: readonly TimedItem[], range: InsightsRange, now: number) {
    const today = startOfUtcDay(now);
    const earliest = earliestByText(inRange);
    const earliestDay = earliest !== null && Number.isFinite(earliest.at) ? startOfUtcDay(earliest.at) : null;
    let granularity: RhythmGranularity = "day";
    if (range === "all" && earliestDay !== null) {
        const span = Math.round((today - earliestDay) / DAY_MS) + 1;
        granularity = span <= 90 ? "day" : span <= 558 ? "week" : "month";
    }
    const counts = new Map<number, number>();
    for (const { at } of inRange) {
        if (!Number.isFinite(at)) continue;
        const start = bucketStart(at, granularity);
        counts.set(start, (counts.get(start) ?? 0) + 1);
    }
    const last = bucketStart(now, granularity);
    let first =
        range === "all" && earliestDay !== null
            ? bucketStart(earliestDay, granularity)
            : today - (RANGE_DAYS - 1) * DAY_MS;
    // Items dated after the clock still leave the current bucket on the chart.
    first = Math.min(first, last);
    const buckets: RhythmBucket[] = [];
    for (let start = first; start <= last; start = nextBucket(start, granularity)) {
        buckets.push({ day: isoDay(start), label: bucketLabel(start, granularity), count: counts.get(start) ?? 0 });
    }
    return {
        dailyRhythm: buckets,
        rhythmGranularity: granularity,
        rhythmLabel: RHYTHM_LABELS[granularity],
        rhythmStartLabel: edgeLabel(first, granularity),
        rhythmEndLabel: edgeLabel(last, granularity),
    };
}

function spaceRowsOf(inRange: readonly TimedItem[], captured: number, activeSpaces: readonly Space[], now: number) {
    const activeNames = new Map(activeSpaces.map((space) => [space.id, space.name]));
    const rows = new Map<string, SpaceRow>();
    for (const { item, at } of inRange) {
        let row = rows.get(item.spaceId);
        if (row === undefined) {
            row = {
                spaceId: item.spaceId,
                spaceName: activeNames.get(item.spaceId) ?? item.spaceName,
                total: 0,
                active: 0,
                questions: 0,
                trash: 0,
                share: 0,
                oldestActiveAgeDays: null,
            };
            rows.set(item.spaceId, row);
        }
        row.total += 1;
        if (item.status === "deleted") {
            row.trash += 1;
            continue;
        }
        row.active += 1;
        if (item.queueId === "questions") row.questions += 1;
        const age = Number.isFinite(at) ? ageInDays(at, now) : 0;
        row.oldestActiveAgeDays = Math.max(row.oldestActiveAgeDays ?? 0, age);
    }
    const spaceRows = [...rows.values()]
        .map((row) => ({ ...row, share: wholePercent(row.total, captured) }))
        .sort((a, b) => b.total - a.total || b.active - a.active || a.spaceName.localeCompare(b.spaceName));
    const visibleSpaceRows = spaceRows.slice(0, VISIBLE_SPACE_ROWS);
    const hidden = spaceRows.slice(VISIBLE_SPACE_ROWS);
    let otherSpaceRow: SpaceRow | null = null;
    if (hidden.length > 0) {
        const sum = (pick: (row: SpaceRow) => number) => hidden.reduce((total, row) => total + pick(row), 0);
        const ages = hidden.map((row) => row.oldestActiveAgeDays).filter((age): age is number => age !== null);
        const total = sum((row) => row.total);
        otherSpaceRow = {
            spaceId: OTHER_SPACES_ID,
            spaceName: "Other spaces",
            total,
            active: sum((row) => row.active),
            questions: sum((row) => row.questions),
            trash: sum((row) => row.trash),
            share: wholePercent(total, captured),
            oldestActiveAgeDays: ages.length > 0 ? Math.max(...ages) : null,
        };
    }
    return { spaceRows, visibleSpaceRows, otherSpaceRow, hiddenSpaceCount: hidden.length };
}

function healthOf(active: readonly TimedItem[], now: number): InsightsHealth {
    const health: InsightsHealth = {
        freshActive: 0,
        agingActive: 0,
        staleActive: 0,
        oldQuestions: 0,
        oldestActiveAgeDays: null,
    };
    for (const { item, at } of active) {
        const age = Number.isFinite(at) ? ageInDays(at, now) : 0;
        if (age <= 2) health.freshActive += 1;
        else if (age <= 13) health.agingActive += 1;
        else {
            health.staleActive += 1;
            if (item.queueId === "questions") health.oldQuestions += 1;
        }
        health.oldestActiveAgeDays = Math.max(health.oldestActiveAgeDays ?? 0, age);
    }
    return health;
}

function keywordChipsOf(active: readonly TimedItem[]): KeywordChip[] {
    const counts = new Map<string, number>();
    for (const { item } of active) {
        for (const word of keywordsOf(item.body)) counts.set(word, (counts.get(word) ?? 0) + 1);
    }
    return [...counts]
        .filter(([, count]) => count >= 2)
        .sort(([a, countA], [b, countB]) => countB - countA || a.localeCompare(b))
        .slice(0, KEYWORD_LIMIT)
        .map(([term, count]) => ({ term, count }));
}

function samplesOf(active: readonly TimedItem[]): SampleCapture[] {
    return [...active]
        .sort((a, b) => (a.item.createdAt < b.item.createdAt ? 1 : a.item.createdAt > b.item.createdAt ? -1 : 0))
        .slice(0, SAMPLE_LIMIT)
        .map(({ item }) => ({
            id: item.id,
            body: item.body,
            createdAt: item.createdAt,
            queueId: item.queueId,
            spaceName: item.spaceName,
        }));
}

export function computeInsights({ items, now, range, activeSpaces }: InsightsInput): Insights {
    const windowStart = startOfUtcDay(now) - (RANGE_DAYS - 1) * DAY_MS;
    const timed = items.map((item) => ({ item, at: parseRfc3339(item.createdAt) ?? Number.NaN }));
    // An item's UTC date is on or after the window's first day exactly when its
    // time is on or after that day's midnight.
    const inRange = range === "all" ? timed : timed.filter(({ at }) => at >= windowStart);
    const active = inRange.filter(({ item }) => item.status !== "deleted");
    const questions = active.filter(({ item }) => item.queueId === "questions").length;
    const captured = inRange.length;
    return {
        range,
        totals: {
            captured,
            active: active.length,
            questions,
            trash: captured - active.length,
            questionRatio: wholePercent(questions, captured),
        },
        ...rhythm(inRange, range, now),
        ...spaceRowsOf(inRange, captured, activeSpaces, now),
        health: healthOf(active, now),
        keywordChips: keywordChipsOf(active),
        sampleCaptures: samplesOf(active),
    };
}
