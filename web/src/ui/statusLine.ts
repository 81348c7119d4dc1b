// The status line's writer: every outcome is reported as one text, and a
// failure is marked as one, so the line can show it as such.

export type StatusTone = "info" | "failure";

export type SetStatus = (text: string, tone?: StatusTone) => void;
