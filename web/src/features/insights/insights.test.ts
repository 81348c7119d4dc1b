import { describe, expect, it } from "vitest";
import { item, space } from "../../ui/testing";
import { ageInDays, computeInsights, keywordsOf, wholePercent, type InsightsRange } from "./insightsModel";

// The clock: Sunday 15 March 2026, noon UTC. The 30-day window opens on 14 Feb.
const NOW = Date.parse("2026-03-15T12:00:00Z");

const spaces = [
    space("space_general", "General"),
    space("space_work", "Work"),
    space("space_home", "Home"),
    space("space_errands", "Errands"),
    space("space_reading", "Reading"),
    space("space_garden", "Garden"),
    space("space_old", "Old project (renamed)", "space_type_other", { status: "archived" }),
];

const question = { kind: "question", queueId: "questions" } as const;
const deleted = { status: "deleted" } as const;
const inSpace = (spaceId: string, spaceName: string) => ({ spaceId, spaceName });

const fixture: ConsumableItem[] = [
    item("a1", {
        ...inSpace("space_work", "Work"),
        createdAt: "2026-03-15T11:00:00+00:00",
        body: "Review budget spreadsheet for march, march 2026",
    }),
    item("e1", {
        ...inSpace("space_errands", "Errands"),
        createdAt: "2026-03-15T08:00:00.250+00:00",
        body: "Post office",
    }),
    item("a2", {
        ...inSpace("space_work", "Work"),
        ...question,
        createdAt: "2026-03-12T13:00:00+00:00",
        body: "Budget question: does the spreadsheet add up?",
    }),
    item("a3", {
        ...inSpace("space_home", "Home"),
        createdAt: "2026-03-12T12:00:00+00:00",
        body: "Paint the fence in 2026",
    }),
    item("r1", {
        ...inSpace("space_reading", "Reading"),
        createdAt: "2026-03-05T10:00:00+00:00",
        body: "Read the café guide",
    }),
    item("a4", {
        ...inSpace("space_home", "Home"),
        ...question,
        createdAt: "2026-03-01T12:00:00+00:00",
        body: "Which paint for the FENCE?",
    }),
    item("g1", { ...inSpace("space_garden", "Garden"), createdAt: "2026-02-20T10:00:00+00:00", body: "Café seeds" }),
    item("a5", {
        ...inSpace("space_general", "General"),
        createdAt: "2026-02-14T23:30:00+00:00",
        body: "Note about marlinde with with with",
    }),
    item("a7", {
        ...inSpace("space_old", "Old project"),
        ...deleted,
        createdAt: "2026-03-10T09:00:00+00:00",
        body: "Budget budget budget",
    }),
    item("a6", {
        ...inSpace("space_work", "Work"),
        ...deleted,
        createdAt: "2026-02-13T23:30:00+00:00",
        body: "Deleted budget draft",
    }),
];

const compute = (range: InsightsRange, items: readonly ConsumableItem[] = fixture) =>
    computeInsights({ items, now: NOW, range, activeSpaces: spaces.filter((s) => s.status === "active") });

describe("insights totals and range", () => {
    it.each<[InsightsRange, object]>([
        // a6 was created at 23:30 on 13 Feb, a day before the window; a5 on its first day counts.
        ["30d", { captured: 9, active: 8, questions: 2, trash: 1, questionRatio: 22 }],
        ["all", { captured: 10, active: 8, questions: 2, trash: 2, questionRatio: 20 }],
    ])("%s", (range, totals) => {
        expect(compute(range).totals).toEqual(totals);
    });

    it("gives zeros, 30 empty daily buckets and no rows for a profile without items", () => {
        for (const range of ["30d", "all"] as const) {
            const insights = compute(range, []);
            expect(insights.totals).toEqual({ captured: 0, active: 0, questions: 0, trash: 0, questionRatio: 0 });
            expect(insights.rhythmLabel).toBe("Daily");
            expect(insights.dailyRhythm).toHaveLength(30);
            expect(insights.dailyRhythm.every((bucket) => bucket.count === 0)).toBe(true);
            expect(insights.spaceRows).toEqual([]);
            expect(insights.health).toEqual({
                freshActive: 0,
                agingActive: 0,
                staleActive: 0,
                oldQuestions: 0,
                oldestActiveAgeDays: null,
            });
            expect(insights.keywordChips).toEqual([]);
            expect(insights.sampleCaptures).toEqual([]);
        }
    });
});

describe("insights rhythm", () => {
    it("shows the last 30 UTC days for the 30-day range", () => {
        const insights = compute("30d");
        expect(insights.rhythmGranularity).toBe("day");
        expect(insights.dailyRhythm).toHaveLength(30);
        expect(insights.dailyRhythm[0]).toEqual({ day: "2026-02-14", label: "Feb 14, 2026", count: 1 });
        expect(insights.dailyRhythm.at(-1)).toEqual({ day: "2026-03-15", label: "Mar 15, 2026", count: 2 });
        expect(insights.dailyRhythm.find((b) => b.day === "2026-03-12")?.count).toBe(2);
        expect(insights.dailyRhythm.reduce((sum, b) => sum + b.count, 0)).toBe(9);
        expect([insights.rhythmLabel, insights.rhythmStartLabel, insights.rhythmEndLabel]).toEqual([
            "Daily",
            "Feb 14",
            "Mar 15",
        ]);
    });

    // "All time" picks the granularity from the span between the earliest
    // capture's UTC date and today, both ends counted.
    it.each<[string, string, string, number, string, string, [string, string]]>([
        ["the fixture alone (span 31)", "", "day", 31, "2026-02-13", "Feb 13, 2026", ["Feb 13", "Mar 15"]],
        ["span 90", "2025-12-16T00:00:00+00:00", "day", 90, "2025-12-16", "Dec 16, 2025", ["Dec 16", "Mar 15"]],
        [
            "span 91",
            "2025-12-15T23:59:59+00:00",
            "week",
            13,
            "2025-12-15",
            "Week of Dec 15, 2025",
            ["Dec 2025", "Mar 2026"],
        ],
        [
            "span 558",
            "2024-09-04T08:00:00+00:00",
            "week",
            80,
            "2024-09-02",
            "Week of Sep 2, 2024",
            ["Sep 2024", "Mar 2026"],
        ],
        ["span 559", "2024-09-03T08:00:00+00:00", "month", 19, "2024-09-01", "Sep 2024", ["Sep 2024", "Mar 2026"]],
    ])("%s", (_name, earliest, granularity, buckets, firstDay, firstLabel, edges) => {
        const items = earliest === "" ? fixture : [...fixture, item("old", { createdAt: earliest })];
        const insights = compute("all", items);
        expect(insights.rhythmGranularity).toBe(granularity);
        expect(insights.dailyRhythm).toHaveLength(buckets);
        expect(insights.dailyRhythm[0]).toMatchObject({ day: firstDay, label: firstLabel });
        expect(insights.dailyRhythm[0]?.count).toBeGreaterThan(0);
        expect([insights.rhythmStartLabel, insights.rhythmEndLabel]).toEqual(edges);
        expect(insights.dailyRhythm.reduce((sum, b) => sum + b.count, 0)).toBe(items.length);
        expect(insights.rhythmLabel).toBe({ day: "Daily", week: "Weekly", month: "Monthly" }[granularity]);
    });

    it("counts weeks from Monday and the current week up to the clock", () => {
        const items = [...fixture, item("old", { createdAt: "2025-12-15T23:59:59+00:00" })];
        const weeks = compute("all", items).dailyRhythm;
        // The clock's Sunday belongs to the week of Monday 9 March: a1, e1, a3, a2 and a7.
        expect(weeks.at(-1)).toEqual({ day: "2026-03-09", label: "Week of Mar 9, 2026", count: 5 });
        expect(weeks.find((w) => w.day === "2026-02-09")?.count).toBe(2);
    });
});

describe("insights spaces", () => {
    it("orders rows by total, then active, then name, and sums the rows past the fifth", () => {
        const insights = compute("30d");
        expect(
            insights.spaceRows.map((row) => [
                row.spaceName,
                row.total,
                row.active,
                row.questions,
                row.trash,
                row.share,
            ]),
        ).toEqual([
            ["Home", 2, 2, 1, 0, 22],
            ["Work", 2, 2, 1, 0, 22],
            ["Errands", 1, 1, 0, 0, 11],
            ["Garden", 1, 1, 0, 0, 11],
            ["General", 1, 1, 0, 0, 11],
            ["Reading", 1, 1, 0, 0, 11],
            // Archived: keeps the name its items recorded.
            ["Old project", 1, 0, 0, 1, 11],
        ]);
        expect(insights.spaceRows.map((row) => row.oldestActiveAgeDays)).toEqual([14, 2, 0, 23, 28, 10, null]);
        expect(insights.visibleSpaceRows.map((row) => row.spaceName)).toEqual([
            "Home",
            "Work",
            "Errands",
            "Garden",
            "General",
        ]);
        expect(insights.hiddenSpaceCount).toBe(2);
        expect(insights.otherSpaceRow).toEqual({
            spaceId: "__other_spaces",
            spaceName: "Other spaces",
            total: 2,
            active: 1,
            questions: 0,
            trash: 1,
            share: 22,
            oldestActiveAgeDays: 10,
        });
    });

    it("has no other-spaces row with five rows or fewer", () => {
        const insights = compute(
            "30d",
            fixture.filter((it) => ["a1", "a3", "a5"].includes(it.id)),
        );
        expect(insights.visibleSpaceRows.map((row) => [row.spaceName, row.share])).toEqual([
            ["General", 33],
            ["Home", 33],
            ["Work", 33],
        ]);
        expect(insights.otherSpaceRow).toBeNull();
        expect(insights.hiddenSpaceCount).toBe(0);
    });

    it.each([
        [29, 200, 15],
        [1, 8, 13],
        [1, 3, 33],
        [2, 3, 67],
        [0, 5, 0],
        [0, 0, 0],
    ])("%i of %i is %i percent, halves upwards", (part, whole, percent) => {
        expect(wholePercent(part, whole)).toBe(percent);
    });
});

describe("insights health", () => {
    it("bands the open captures of the range by whole days of age", () => {
        expect(compute("30d").health).toEqual({
            freshActive: 3,
            agingActive: 2,
            staleActive: 3,
            oldQuestions: 1,
            oldestActiveAgeDays: 28,
        });
    });

    it.each([
        [71, 2],
        [72, 3],
        [335, 13],
        [336, 14],
        [-5, 0],
    ])("an item %i hours old is %i days old", (hours, days) => {
        expect(ageInDays(NOW - hours * 3_600_000, NOW)).toBe(days);
    });
});

describe("insights keywords and samples", () => {
    it("keeps words of four characters or more found in two open captures, most frequent first", () => {
        // "march" twice in one item, "marlinde", "with" and three-letter words never count; deleted items are left out.
        expect(compute("30d").keywordChips).toEqual([
            { term: "2026", count: 2 },
            { term: "budget", count: 2 },
            { term: "café", count: 2 },
            { term: "fence", count: 2 },
            { term: "paint", count: 2 },
            { term: "spreadsheet", count: 2 },
        ]);
    });

    it.each<[string, string[]]>([
        ["Question: does the spreadsheet add up?", ["question", "spreadsheet"]],
        ["e-mail me re: über-plan 2026!", ["mail", "über", "plan", "2026"]],
        ["THIS Marlinde note, NOTE", ["note"]],
    ])("words of %j", (body, words) => {
        expect([...keywordsOf(body)]).toEqual(words);
    });

    it("samples the four latest open captures", () => {
        expect(compute("30d").sampleCaptures.map((s) => s.id)).toEqual(["a1", "e1", "a2", "a3"]);
        expect(compute("30d").sampleCaptures[2]).toEqual({
            id: "a2",
            body: "Budget question: does the spreadsheet add up?",
            createdAt: "2026-03-12T13:00:00+00:00",
            queueId: "questions",
            spaceName: "Work",
        });
    });
});
