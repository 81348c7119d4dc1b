// The insights destination: totals, rhythm chart, space shares, health and,
// on request, keywords and the latest captures.

import { Eye, EyeOff, LoaderCircle } from "lucide-react";
import { IconButton } from "../../ui/IconButton";
import { classNames } from "../../ui/classNames";
import { queueLabel } from "../../ui/labels";
import { parseRfc3339 } from "../../ui/timestamps";
import type { Insights, InsightsRange, SpaceRow } from "./insightsModel";

export interface InsightsPanelProps {
    insights: Insights;
    loading: boolean;
    range: InsightsRange;
    revealed: boolean;
    onRangeChange: (range: InsightsRange) => void;
    onToggleRevealed: () => void;
}

const RANGE_CHOICES: readonly [InsightsRange, string][] = [
    ["30d", "30 days"],
    ["all", "All time"],
];

function Tile({ label, value }: { label: string; value: string }) {
    return (
        <div className="insights-tile">
            <span className="insights-tile-label">{label}</span>
            <strong className="insights-tile-value">{value}</strong>
        </div>
    );
}

/** Short month and day in the user's locale and time zone. */
function sampleDate(createdAt: string): string {
    const millis = parseRfc3339(createdAt);
    return millis === null ? "" : new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric" }).format(millis);
}

function SpaceRowView({ row, hiddenCount }: { row: SpaceRow; hiddenCount: number | null }) {
    const prefix = hiddenCount === null ? "" : `${hiddenCount} spaces \u00b7 `;
    return (
        <li className="insights-space-row">
            <div className="insights-space-text">
                <strong>{row.spaceName}</strong>
                <span>{`${prefix}${row.total} captured \u00b7 ${row.questions} questions \u00b7 ${row.trash} trash`}</span>
            </div>
            <div
                className="insights-share-track"
                role="meter"
                aria-label={`${row.spaceName} share ${row.share}%`}
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={row.share}
            >
                <div className="insights-share-fill" style={{ width: `${row.share}%` }} />
            </div>
        </li>
    );
}

export function InsightsPanel({
    insights,
    loading,
    range,
    revealed,
    onRangeChange,
    onToggleRevealed,
}: InsightsPanelProps) {
    const { totals, health } = insights;
    const largest = Math.max(1, ...insights.dailyRhythm.map((bucket) => bucket.count));
    return (
        <section className="insights-panel wide-panel" aria-label="Insights">
            <div className="insights-heading">
                <div className="panel-heading">
                    <span className="eyebrow">Local capture signals</span>
                    <h2>Insights</h2>
                </div>
                <div className="segmented-switch" role="group" aria-label="Insights range">
                    {RANGE_CHOICES.map(([value, label]) => (
                        <button
                            key={value}
                            type="button"
                            className={classNames("segment", range === value && "selected")}
                            aria-pressed={range === value}
                            onClick={() => onRangeChange(value)}
                        >
                            {label}
                        </button>
                    ))}
                </div>
                {loading && <LoaderCircle className="spin insights-loader" aria-label="Loading insights" size={18} />}
            </div>
            <div className={classNames("insights-scroll", revealed && "local-signals-open")}>
                <section className="insights-section" aria-label="Capture totals">
                    <div className="insights-tiles">
                        <Tile label="Captured" value={`${totals.captured} captured`} />
                        <Tile label="Open" value={`${totals.active} active`} />
                        <Tile label="Questions" value={`${totals.questions} questions`} />
                        <Tile label="Trash" value={`${totals.trash} in trash`} />
                    </div>
                </section>
                <section className="insights-section" aria-label="Capture rhythm">
                    <div className="insights-section-heading">
                        <h3>Rhythm</h3>
                        <span>{`${insights.rhythmLabel} \u00b7 ${totals.questionRatio}% questions`}</span>
                    </div>
                    <div className="insights-chart" role="list" aria-label="Captures by time bucket">
                        {insights.dailyRhythm.map((bucket) => (
                            <div
                                key={bucket.day}
                                className="insights-chart-column"
                                role="listitem"
                                title={`${bucket.label}: ${bucket.count}`}
                            >
                                <div
                                    className="insights-chart-bar"
                                    style={{
                                        height:
                                            bucket.count === 0
                                                ? "4px"
                                                : `${Math.max(12, (bucket.count / largest) * 100)}%`,
                                    }}
                                />
                            </div>
                        ))}
                    </div>
                    <div className="insights-timeline" aria-label="Rhythm timeline">
                        <span>{insights.rhythmStartLabel}</span>
                        <span>{insights.rhythmEndLabel}</span>
                    </div>
                </section>
                <section className="insights-section" aria-label="Space progress">
                    <div className="insights-section-heading">
                        <h3>Spaces</h3>
                        <span>{`${insights.spaceRows.length} active`}</span>
                    </div>
                    {insights.spaceRows.length === 0 ? (
                        <p className="insights-empty">No captures in this range.</p>
                    ) : (
                        <ul className="insights-space-list" aria-label="Space summary">
                            {insights.visibleSpaceRows.map((row) => (
                                <SpaceRowView key={row.spaceId} row={row} hiddenCount={null} />
                            ))}
                            {insights.otherSpaceRow !== null && (
                                <SpaceRowView row={insights.otherSpaceRow} hiddenCount={insights.hiddenSpaceCount} />
                            )}
                        </ul>
                    )}
                </section>
                <section className="insights-section" aria-label="Capture health">
                    <div className="insights-section-heading">
                        <h3>Health</h3>
                        <span>
                            {health.oldestActiveAgeDays === null
                                ? "No open captures"
                                : `${health.oldestActiveAgeDays}d oldest`}
                        </span>
                    </div>
                    <div className="insights-tiles">
                        <Tile label="Fresh" value={`${health.freshActive} fresh`} />
                        <Tile label="Aging" value={`${health.agingActive} aging`} />
                        <Tile label="Stale" value={`${health.staleActive} stale`} />
                        <Tile label="Old questions" value={`${health.oldQuestions} old`} />
                    </div>
                </section>
                <section className="insights-section" aria-label="Local content signals">
                    <div className="insights-section-heading">
                        <h3>Local signals</h3>
                        <IconButton
                            icon={revealed ? EyeOff : Eye}
                            className="secondary-button local-signals-toggle"
                            aria-pressed={revealed}
                            onClick={onToggleRevealed}
                        >
                            {revealed ? "Hide local signals" : "Reveal local signals"}
                        </IconButton>
                    </div>
                </section>
                {revealed && (
                    <section className="insights-section" aria-label="Revealed local signals">
                        {insights.keywordChips.length === 0 ? (
                            <p className="insights-empty">No repeated keywords yet.</p>
                        ) : (
                            <ul className="keyword-chips" aria-label="Local keywords">
                                {insights.keywordChips.map((chip) => (
                                    <li key={chip.term} className="keyword-chip">
                                        {chip.term}
                                    </li>
                                ))}
                            </ul>
                        )}
                        {insights.sampleCaptures.length === 0 ? (
                            <p className="insights-empty">No active captures in this range.</p>
                        ) : (
                            <ul className="sample-captures" aria-label="Sample captures">
                                {insights.sampleCaptures.slice(0, 2).map((sample) => (
                                    <li key={sample.id} className="sample-capture">
                                        <span className="sample-capture-body">{sample.body}</span>
                                        <span className="sample-capture-meta">
                                            {`${sample.spaceName} \u00b7 ${queueLabel(sample.queueId)} \u00b7 ${sampleDate(sample.createdAt)}`}
                                        </span>
                                    </li>
                                ))}
                            </ul>
                        )}
                    </section>
                )}
            </div>
        </section>
    );
}
