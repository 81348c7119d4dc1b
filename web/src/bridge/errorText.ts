// The text of any failure value, as logs and status lines show it.
export function errorText(failure: unknown): string {
    if (failure instanceof Error) {
        return failure.message;
    }
    if (typeof failure === "string") {
        return failure;
    }
    if (failure === null) {
        return "null";
    }
    if (failure === undefined) {
        return "undefined";
    }
    try {
        const json = JSON.stringify(failure);
        if (json !== undefined) {
            return json;
        }
    } catch {
        // Cyclic or otherwise unserialisable: fall back to its plain text.
    }
    return String(failure);
}
