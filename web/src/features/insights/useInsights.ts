// The insights data: the whole profile's items, loaded each time the insights
// are shown and on change events while they are, and the clock that moves on
// every minute while they stay shown.

import { useEffect, useMemo, useState } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import type { UiRuntime } from "../../bridge/runtime";
import { useEvent, useLatest } from "../../ui/hooks";
import { useCatalog, useNavigation, useQueue, useSetStatus } from "../../state/hooks";
import { computeInsights, type Insights, type InsightsRange } from "./insightsModel";

const CLOCK_TICK_MS = 60_000;

export interface InsightsBlock {
    insights: Insights;
    loading: boolean;
    range: InsightsRange;
    revealed: boolean;
    setRange: (range: InsightsRange) => void;
    toggleRevealed: () => void;
    /** Reloads while the insights are shown; a change event calls it. */
    refreshIfShown: () => void;
}

export function useInsights(
    api: DesktopApi,
    runtime: Pick<UiRuntime, "setInterval" | "clearInterval">,
    now: () => number = Date.now,
): InsightsBlock {
    const shown = useNavigation().navigation.activeDestination === "insights";
    const catalog = useCatalog();
    const { setWholeProfileCounts } = useQueue();
    const setStatus = useSetStatus();
    const shownRef = useLatest(shown);
    const [items, setItems] = useState<ConsumableItem[]>([]);
    const [loading, setLoading] = useState(false);
    const [range, setRange] = useState<InsightsRange>("30d");
    const [revealed, setRevealed] = useState(false);
    const [clock, setClock] = useState(now);

    const refreshInsights = useEvent(async () => {
        setLoading(true);
        try {
            const [inbox, questions, trash, spaces] = await Promise.all([
                api.listItems("inbox", null),
                api.listItems("questions", null),
                api.listItems("trash", null),
                api.listSpaces(true),
            ]);
            catalog.setSpaces(spaces);
            setItems([...inbox, ...questions, ...trash]);
            setWholeProfileCounts({
                inbox: inbox.length,
                questions: questions.length,
                starred: 0,
                trash: trash.length,
            });
        } catch {
            setStatus("Insights unavailable", "failure");
        }
        setLoading(false);
    });

    useEffect(() => {
        if (!shown) return;
        void refreshInsights();
        setClock(now());
        const timer = runtime.setInterval(() => setClock(now()), CLOCK_TICK_MS);
        return () => runtime.clearInterval(timer);
        // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [shown]);

    const spaces = catalog.spaces;
    const activeSpaces = useMemo(() => spaces.filter((space) => space.status === "active"), [spaces]);
    const insights = useMemo(
        () => computeInsights({ items, now: clock, range, activeSpaces }),
        [items, clock, range, activeSpaces],
    );
    const refreshIfShown = useEvent(() => {
        if (shownRef.current) void refreshInsights();
    });
    const toggleRevealed = useEvent(() => setRevealed((value) => !value));
    return { insights, loading, range, revealed, setRange, toggleRevealed, refreshIfShown };
}
