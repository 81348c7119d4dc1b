// The queue rail: the four queues and Insights with their counts, the Quick
// capture button, and the system alert when there is one.

import {
    Activity,
    Inbox,
    MessageCircleQuestionMark,
    Plus,
    Settings,
    Star,
    Trash2,
    type LucideIcon,
} from "lucide-react";
import type { WindowApi } from "../../bridge/windowApi";
import { isQueueView, type Destination, type NavigationAction } from "../../state/navigation";
import type { QueueCounts } from "../../state/queueLoading";
import { IconButton } from "../../ui/IconButton";
import type { SetStatus } from "../../ui/statusLine";

export interface RailAlert {
    severity: string;
    title: string;
    message: string;
}

interface RailEntry {
    id: Destination;
    label: string;
    icon: LucideIcon;
}

const RAIL_ENTRIES: readonly RailEntry[] = [
    { id: "inbox", label: "Inbox", icon: Inbox },
    { id: "questions", label: "Questions", icon: MessageCircleQuestionMark },
    { id: "starred", label: "Starred", icon: Star },
    { id: "trash", label: "Trash", icon: Trash2 },
    { id: "insights", label: "Insights", icon: Activity },
];

export const QUICK_CAPTURE_NEEDS_DESKTOP = "Quick Capture needs the Marlinde desktop program";

export interface QueueRailProps {
    activeDestination: Destination;
    counts: QueueCounts;
    /** False until the first lists have answered: no count is shown rather than a false 0. */
    countsKnown: boolean;
    insightsNavCount: number;
    dispatch: (action: NavigationAction) => void;
    windowApi: WindowApi | null;
    setStatus: SetStatus;
    alert?: RailAlert | null;
}

export function QueueRail({
    activeDestination,
    counts,
    countsKnown,
    insightsNavCount,
    dispatch,
    windowApi,
    setStatus,
    alert,
}: QueueRailProps) {
    const countOf = (id: Destination) => (isQueueView(id) ? counts[id] : insightsNavCount);
    const launchQuickCapture = () => {
        if (windowApi === null) {
            setStatus(QUICK_CAPTURE_NEEDS_DESKTOP);
            return;
        }
        windowApi.showQuickCapture().then(
            () => setStatus("Quick Capture ready"),
            () => {},
        );
    };
    return (
        <aside className="queue-rail" aria-label="Queues">
            <nav className="queue-nav">
                {RAIL_ENTRIES.map(({ id, label, icon: Icon }) => {
                    const count = countsKnown ? countOf(id) : null;
                    return (
                        <IconButton
                            icon={Icon}
                            iconSize={17}
                            key={id}
                            className={activeDestination === id ? "queue-button selected" : "queue-button"}
                            aria-label={count === null ? label : `${label} ${count}`}
                            aria-current={activeDestination === id ? "page" : undefined}
                            onClick={() =>
                                dispatch(
                                    isQueueView(id) ? { type: "selectQueue", queueId: id } : { type: "selectInsights" },
                                )
                            }
                        >
                            <span className="queue-button-label">{label}</span>
                            {count !== null && <span className="queue-count">{count}</span>}
                        </IconButton>
                    );
                })}
            </nav>
            <IconButton
                icon={Plus}
                iconSize={16}
                className="primary-button capture-launch-button"
                onClick={launchQuickCapture}
            >
                Quick capture
            </IconButton>
            {alert !== undefined && alert !== null && (
                <section className={`rail-system-alert ${alert.severity}`} aria-label="System alert">
                    <strong>{alert.title}</strong>
                    <p>{alert.message}</p>
                    <IconButton
                        icon={Settings}
                        className="secondary-button rail-system-alert-button"
                        onClick={() => dispatch({ type: "openSettings" })}
                    >
                        Open Settings
                    </IconButton>
                </section>
            )}
        </aside>
    );
}
