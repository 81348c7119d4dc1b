// The modal feedback form. It closes only through its close button, Cancel or
// a successful submission; the backdrop and Escape do nothing.

import { LoaderCircle, Send, X } from "lucide-react";
import { useEffect, useId, useRef, type FormEvent } from "react";
import {
    AREA_CHOICES,
    CATEGORY_CHOICES,
    contactProblem,
    diagnosticsPreviewText,
    diagnosticsSummaryLine,
    IMPACT_CHOICES,
    messageProblem,
    trimWhiteSpace,
} from "./feedbackModel";
import type { FeedbackBlock } from "./useFeedback";
import { IconButton } from "../../ui/IconButton";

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

    useEffect(() => messageRef.current?.focus(), []);
    // The form refuses what the native validation would refuse, measured the
    // same way: characters for the lower bound, UTF-8 bytes for the upper ones.
    useEffect(() => messageRef.current?.setCustomValidity(messageProblem(feedback.message)), [feedback.message]);
    useEffect(() => contactRef.current?.setCustomValidity(contactProblem(feedback.contact)), [feedback.contact]);

    const onSubmit = (event: FormEvent<HTMLFormElement>) => {
        event.preventDefault();
        if (!event.currentTarget.checkValidity()) {
            event.currentTarget.reportValidity();
            return;
        }
        void feedback.submit();
    };

    return (
        <div className="feedback-backdrop">
            <div className="feedback-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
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
                            required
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
