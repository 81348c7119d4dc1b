// The Feedback card, the last panel of Settings.

import { MessageSquare } from "lucide-react";
import { IconButton } from "../../ui/IconButton";

export function FeedbackCard({ receipt, onOpen }: { receipt: string | null; onOpen: () => void }) {
    return (
        <section className="settings-card" aria-label="Feedback">
            <span className="eyebrow">Feedback</span>
            <div className="settings-card-heading">
                <h3>Suggestions and problems</h3>
            </div>
            <p className="settings-card-message">
                Anonymous feedback cannot be individually notified; fixes are announced in release notes.
            </p>
            {receipt !== null && <p className="settings-card-note feedback-receipt">{receipt}</p>}
            <div className="settings-card-actions">
                <IconButton icon={MessageSquare} className="secondary-button" onClick={onOpen}>
                    Send feedback
                </IconButton>
            </div>
        </section>
    );
}
