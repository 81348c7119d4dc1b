// The modal feedback form. It closes through its close button, Cancel, Escape
// or a successful submission; the backdrop does nothing.

import { LoaderCircle, Send, X } from "lucide-react";
import { useEffect, useId, useRef, type FormEvent } from "react";
import {
    AREA_CHOICES,
    CATEGORY_CHOICES,
    diagnosticsPreviewText,
    diagnosticsSummaryLine,
    IMPACT_CHOICES,
    trimWhiteSpace,
} from "./feedbackModel";
import type { FeedbackBlock } from "./useFeedback";
import { IconButton } from "../../ui/IconButton";
import { useDialogFocus } from "../../ui/dialogFocus";

function Choice<T extends string>({
    label,
    value,
    choices,
    disabled,
    onChange,
}: {
    label: string;
    value: T;
    choices: readonly [T, string][];
    disabled: boolean;
    onChange: (value: T) => void;
}) {
    return (
        <label className="feedback-field">
            <span>{label}</span>
            <select value={value} disabled={disabled} onChange={(event) => onChange(event.target.value as T)}>
                {choices.map(([choice, text]) => (
                    <option key={choice} value={choice}>
                        {text}
                    </option>
                ))}
            </select>
        </label>
    );
}

export function FeedbackDialog({ feedback }: { feedback: FeedbackBlock }) {
    const titleId = useId();
    const messageRef = useRef<HTMLTextAreaElement>(null);
    const contactRef = useRef<HTMLInputElement>(null);
    const { submitting, preview } = feedback;
    const dialog = useRef<HTMLDivElement>(null);
    // Escape closes it like Cancel, and like Cancel not while a submission runs.
    const onKeyDown = useDialogFocus(dialog, { onEscape: () => !submitting && feedback.closeDialog() });

    useEffect(() => messageRef.current?.focus(), []);

    const onSubmit = (event: FormEvent<HTMLFormElement>) => {
        event.preventDefault();
        void feedback.submit();
    };

    return (
        <div className="feedback-backdrop">
            <div
                ref={dialog}
                className="feedback-dialog"
                role="dialog"
                aria-modal="true"
                aria-labelledby={titleId}
                onKeyDown={onKeyDown}
            >
                <div className="feedback-dialog-heading">
                    <div>
                        <span className="eyebrow">Feedback</span>
                        <h2 id={titleId}>Send feedback</h2>
                    </div>
                    <IconButton
                        icon={X}
                        iconSize={16}
                        className="icon-button"
                        aria-label="Close feedback"
                        disabled={submitting}
                        onClick={feedback.closeDialog}
                    />
                </div>
                <form className="feedback-form" onSubmit={onSubmit}>
                    <Choice
                        label="Feedback category"
                        value={feedback.category}
                        choices={CATEGORY_CHOICES}
                        disabled={submitting}
                        onChange={feedback.setCategory}
                    />
                    <label className="feedback-field">
                        <span>Feedback message</span>
                        <textarea
                            ref={messageRef}
                            rows={5}
                            placeholder="What should Marlinde improve?"
                            maxLength={4000}
                            value={feedback.message}
                            readOnly={submitting}
                            onChange={(event) => feedback.setMessage(event.target.value)}
                        />
                    </label>
                    <label className="feedback-field">
                        <span>Optional contact</span>
                        <input
                            ref={contactRef}
                            type="text"
                            placeholder="Email or contact handle"
                            maxLength={254}
                            value={feedback.contact}
                            readOnly={submitting}
                            onChange={(event) => feedback.setContact(event.target.value)}
                        />
                    </label>
                    <small className="feedback-note">Only add this if you want a reply.</small>
                    <details className="feedback-details">
                        <summary>More details</summary>
                        <Choice
                            label="Affected area"
                            value={feedback.area}
                            choices={AREA_CHOICES}
                            disabled={submitting}
                            onChange={feedback.setArea}
                        />
                        <Choice
                            label="Impact"
                            value={feedback.impact}
                            choices={IMPACT_CHOICES}
                            disabled={submitting}
                            onChange={feedback.setImpact}
                        />
                    </details>
                    <label className="feedback-check">
                        <input
                            type="checkbox"
                            checked={feedback.includeDiagnostics}
                            disabled={submitting}
                            onChange={(event) => feedback.setIncludeDiagnostics(event.target.checked)}
                        />
                        <span>Include diagnostics</span>
                    </label>
                    <p className="feedback-note">
                        Diagnostics are off by default and include only a bounded redacted summary.
                    </p>
                    {feedback.includeDiagnostics && preview !== null && (
                        <details className="feedback-details diagnostics-details" aria-label="Diagnostics details">
                            <summary>
                                Diagnostics preview{" "}
                                <span className="diagnostics-summary">{diagnosticsSummaryLine(preview)}</span>
                            </summary>
                            <pre aria-label="Diagnostics preview">{diagnosticsPreviewText(preview)}</pre>
                        </details>
                    )}
                    <p className="feedback-note">
                        Feedback sent without contact cannot receive direct follow-up; fixes are announced in release
                        notes.
                    </p>
                    {feedback.error !== "" && (
                        <p className="feedback-error" role="alert">
                            {feedback.error}
                        </p>
                    )}
                    <div className="feedback-actions">
                        <button
                            type="button"
                            className="secondary-button"
                            disabled={submitting}
                            onClick={feedback.closeDialog}
                        >
                            Cancel
                        </button>
                        <IconButton
                            type="submit"
                            icon={submitting ? LoaderCircle : Send}
                            iconClassName={submitting ? "spin" : undefined}
                            className="primary-button"
                            disabled={submitting || trimWhiteSpace(feedback.message) === ""}
                        >
                            Submit feedback
                        </IconButton>
                    </div>
                </form>
            </div>
        </div>
    );
}
