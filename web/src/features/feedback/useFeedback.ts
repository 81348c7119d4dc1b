// The feedback dialog's state: the form, the contact filled in from the
// signed-in account, the diagnostics preview that follows the renderer log,
// and the submission with its receipt.

import { useEffect, useRef, useState } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import type { RendererLog } from "../../bridge/rendererLog";
import type { UiRuntime } from "../../bridge/runtime";
import { failureText } from "../../ui/failureText";
import { useEvent, useLatest } from "../../ui/hooks";
import { buildDiagnostics, receiptText, resolvedTimeZone, trimWhiteSpace } from "./feedbackModel";
import type { SetStatus } from "../../ui/statusLine";

const PREVIEW_REFRESH_MS = 1000;

export interface FeedbackInput {
    api: DesktopApi;
    log: RendererLog;
    runtime: UiRuntime;
    appVersion: AppVersionInfo | null;
    syncStatus: SyncStatus | null;
    updateState: string;
    setStatus: SetStatus;
}

export interface FeedbackBlock {
    open: boolean;
    category: FeedbackCategory;
    area: FeedbackArea;
    impact: FeedbackImpact;
    message: string;
    contact: string;
    includeDiagnostics: boolean;
    submitting: boolean;
    error: string;
    receipt: string | null;
    preview: FeedbackDiagnostics | null;
    setCategory: (value: FeedbackCategory) => void;
    setArea: (value: FeedbackArea) => void;
    setImpact: (value: FeedbackImpact) => void;
    setMessage: (value: string) => void;
    setContact: (value: string) => void;
    setIncludeDiagnostics: (value: boolean) => void;
    openDialog: () => void;
    closeDialog: () => void;
    submit: () => Promise<void>;
}

export function useFeedback(input: FeedbackInput): FeedbackBlock {
    const { api, runtime } = input;
    const latest = useLatest(input);
    // Read once, when the workbench is first shown.
    const [locale] = useState(() => runtime.localeName);
    // Likewise, but in the task after the first requests have gone out: the
    // first look-up of the time zone loads the zone data, which takes tens of
    // milliseconds that would otherwise hold those requests back.
    const timezoneRef = useRef<string | null>(null);
    const timezoneNow = useEvent(() => (timezoneRef.current ??= resolvedTimeZone()));
    useEffect(() => {
        const timer = runtime.setTimeout(() => void timezoneNow(), 0);
        return () => runtime.clearTimeout(timer);
    }, [runtime, timezoneNow]);

    const [open, setOpen] = useState(false);
    const [category, setCategory] = useState<FeedbackCategory>("idea");
    const [area, setArea] = useState<FeedbackArea>("workbench");
    const [impact, setImpact] = useState<FeedbackImpact>("unknown");
    const [message, setMessage] = useState("");
    const [contact, setContact] = useState("");
    const [filledContact, setFilledContact] = useState<string | null>(null);
    const [includeDiagnostics, setIncludeDiagnostics] = useState(false);
    const [submitting, setSubmitting] = useState(false);
    const submittingRef = useRef(false);
    const [error, setError] = useState("");
    const [receipt, setReceipt] = useState<string | null>(null);
    const [preview, setPreview] = useState<FeedbackDiagnostics | null>(null);

    const diagnosticsNow = useEvent(() => {
        const current = latest.current;
        return buildDiagnostics({
            appVersion: current.appVersion,
            platform: runtime.platformName,
            arch: runtime.architectureName,
            locale,
            timezone: timezoneNow(),
            syncStatus: current.syncStatus,
            updateState: current.updateState,
            rendererEntries: current.log.recentEntriesForDiagnostics(),
        });
    });

    useEffect(() => {
        if (!open || !includeDiagnostics) {
            setPreview(null);
            return;
        }
        setPreview(diagnosticsNow());
        const timer = runtime.setInterval(() => setPreview(diagnosticsNow()), PREVIEW_REFRESH_MS);
        return () => runtime.clearInterval(timer);
    }, [open, includeDiagnostics, diagnosticsNow, runtime]);

    const openDialog = useEvent(() => {
        const email = latest.current.syncStatus?.accountEmail ?? "";
        if (trimWhiteSpace(contact) === "" || contact === filledContact) setContact(email);
        setFilledContact(email !== "" ? email : null);
        setOpen(true);
        setError("");
    });

    const closeDialog = useEvent(() => {
        if (submittingRef.current) return;
        if (filledContact !== null && contact === filledContact) setContact("");
        setFilledContact(null);
        setOpen(false);
        setError("");
    });

    const submit = useEvent(async () => {
        const trimmedMessage = trimWhiteSpace(message);
        if (submittingRef.current || trimmedMessage === "") return;
        submittingRef.current = true;
        setSubmitting(true);
        setError("");
        const trimmedContact = trimWhiteSpace(contact);
        const request: FeedbackSubmissionRequest = {
            category,
            area,
            impact,
            message: trimmedMessage,
            contact: trimmedContact !== "" ? trimmedContact : null,
            includeDiagnostics,
            diagnostics: includeDiagnostics ? (preview ?? diagnosticsNow()) : null,
            locale,
            timezone: timezoneNow(),
        };
        try {
            const text = receiptText(await api.submitFeedback(request));
            setReceipt(text);
            latest.current.setStatus(text);
            setArea("workbench");
            setImpact("unknown");
            setMessage("");
            setContact("");
            setFilledContact(null);
            setIncludeDiagnostics(false);
            setOpen(false);
        } catch (failure) {
            setError(failureText(failure, "Feedback could not be sent."));
        }
        submittingRef.current = false;
        setSubmitting(false);
    });

    return {
        open,
        category,
        area,
        impact,
        message,
        contact,
        includeDiagnostics,
        submitting,
        error,
        receipt,
        preview,
        setCategory,
        setArea,
        setImpact,
        setMessage,
        setContact,
        setIncludeDiagnostics,
        openDialog,
        closeDialog,
        submit,
    };
}
