// Attachment preparations run together; successes stay in input order and
// every failure becomes one message naming its file.

import { failureText } from "./failureText";

export const ATTACHMENT_LIMIT_BYTES = 26_214_400;
export const ATTACHMENT_LIMIT_MESSAGE = "attachment exceeds 25 MiB limit";

export interface PreparedAttachments {
    drafts: CaptureAssetDraft[];
    failures: string[];
}

export async function prepareAll<T>(
    inputs: readonly T[],
    nameOf: (input: T) => string,
    prepare: (input: T) => Promise<CaptureAssetDraft>,
): Promise<PreparedAttachments> {
    const settled = await Promise.allSettled(inputs.map((input) => prepare(input)));
    const drafts: CaptureAssetDraft[] = [];
    const failures: string[] = [];
    settled.forEach((result, index) => {
        if (result.status === "fulfilled") {
            drafts.push(result.value);
        } else {
            const input = inputs[index] as T;
            failures.push(`Could not attach ${nameOf(input)}: ${failureText(result.reason, "unknown error")}`);
        }
    });
    return { drafts, failures };
}
