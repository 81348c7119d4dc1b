// What a status line shows for a failure: its own text when it has one.

export function failureText(failure: unknown, fallback: string): string {
    if (typeof failure === "string") {
        return failure !== "" ? failure : fallback;
    }
    if (typeof failure === "object" && failure !== null && "message" in failure) {
        const message = (failure as { message: unknown }).message;
        if (typeof message === "string" && message !== "") {
            return message;
        }
    }
    return fallback;
}
