// The feedback form's choices, the diagnostics block and its preview. Lengths
// are the native validation's to refuse; the dialog shows its refusal.

import type { RendererLogEntry } from "../../bridge/rendererLog";

export const CATEGORY_CHOICES: readonly [FeedbackCategory, string][] = [
    ["idea", "Suggestion"],
    ["problem", "Problem"],
    ["other", "Other"],
];

export const AREA_CHOICES: readonly [FeedbackArea, string][] = [
    ["workbench", "Workbench"],
    ["quick-capture", "Quick Capture"],
    ["spaces-inbox-trash", "Spaces, Inbox, Trash"],
    ["shortcuts", "Shortcuts"],
    ["sync-accounts", "Sync and accounts"],
    ["updates-install", "Updates and install"],
    ["performance", "Performance"],
    ["other", "Other"],
];

export const IMPACT_CHOICES: readonly [FeedbackImpact, string][] = [
    ["unknown", "Not sure"],
    ["blocked", "Blocked"],
    ["workaround", "Workaround available"],
    ["confusing", "Confusing"],
    ["polish", "Polish"],
];

const PREVIEW_MAX_CHARACTERS = 12_000;

/** Removes Unicode White_Space at both ends, as the native side trims. */
export function trimWhiteSpace(text: string): string {
    return text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
}

export interface DiagnosticsSources {
    appVersion: AppVersionInfo | null;
    platform: string;
    arch: string;
    locale: string;
    timezone: string;
    syncStatus: SyncStatus | null;
    updateState: string;
    rendererEntries: readonly RendererLogEntry[];
}

export function buildDiagnostics(sources: DiagnosticsSources): FeedbackDiagnostics {
    return {
        appVersion: sources.appVersion?.version ?? "unknown",
        channel: sources.appVersion?.channel ?? "unknown",
        profile: "unknown",
        platform: sources.platform,
        arch: sources.arch,
        locale: sources.locale,
        timezone: sources.timezone,
        syncState: sources.syncStatus?.state ?? null,
        updateState: sources.updateState,
        rendererDiagnostics: sources.rendererEntries.map((entry) => ({ ...entry })),
    };
}

export function diagnosticsPreviewText(diagnostics: FeedbackDiagnostics): string {
    const lines = [
        `appVersion: ${diagnostics.appVersion}`,
        `channel: ${diagnostics.channel}`,
        `profile: ${diagnostics.profile}`,
        `platform: ${diagnostics.platform}`,
        `arch: ${diagnostics.arch}`,
        `locale: ${diagnostics.locale ?? "unknown"}`,
        `timezone: ${diagnostics.timezone ?? "unknown"}`,
        `syncState: ${diagnostics.syncState ?? "unknown"}`,
        `updateState: ${diagnostics.updateState}`,
    ];
    const entries = diagnostics.rendererDiagnostics;
    if (entries.length === 0) {
        lines.push("rendererDiagnostics: none");
    } else {
        lines.push("rendererDiagnostics:");
        for (const entry of entries) {
            const context = entry.context ? ` ${entry.context}` : "";
            lines.push(`- ${entry.createdAt} ${entry.level} ${entry.message}${context}`);
        }
    }
    const text = lines.join("\n");
    // Cut by characters, never inside a surrogate pair.
    return text.length <= PREVIEW_MAX_CHARACTERS ? text : Array.from(text).slice(0, PREVIEW_MAX_CHARACTERS).join("");
}

export function diagnosticsSummaryLine(diagnostics: FeedbackDiagnostics): string {
    const count = diagnostics.rendererDiagnostics.length;
    return (
        `${count} ${count === 1 ? "renderer event" : "renderer events"} - ` +
        `${diagnostics.platform}/${diagnostics.arch} - sync ${diagnostics.syncState ?? "unknown"}`
    );
}

export function receiptText(result: FeedbackSubmissionResult): string {
    return result.message !== "" ? result.message : `Feedback sent. Reference: ${result.receiptId}.`;
}

/** The web view's resolved IANA time-zone name, or "unknown". */
export function resolvedTimeZone(): string {
    try {
        return Intl.DateTimeFormat().resolvedOptions().timeZone || "unknown";
    } catch {
        return "unknown";
    }
}
