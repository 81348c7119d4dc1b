import { describe, expect, it, vi } from "vitest";
import { errorText } from "./errorText";
import { logUncaughtError, logUnhandledRejection } from "./globalErrors";
import { redact } from "./redact";
import { flattenLogContext, RendererLog } from "./rendererLog";

describe("redact", () => {
    it.each([
        [
            "Contact ann.lee+x@example.co.uk about C:\\Users\\Ann\\My Documents\\plan.docx.",
            "Contact [redacted-email] about [redacted-path].",
        ],
        ["Authorization: Bearer abcdefghijkl.mnop", "Authorization: [redacted-secret]"],
        ["bearer short", "bearer short"],
        [
            "got sk_live12345678 and ghp_ABCDEFGH12 and github_pat_11AB_cdEF",
            "got [redacted-secret] and [redacted-secret] and [redacted-secret]",
        ],
        ["TOKEN_abcdefgh= stays secret", "[redacted-secret] stays secret"],
        ["token_short is fine", "token_short is fine"],
        ["mytoken_abcdefghij is one word", "mytoken_abcdefghij is one word"],
        ["id 123e4567-e89b-42d3-a456-426614174000 here", "id [redacted-id] here"],
        ["not 123e4567-e89b-62d3-a456-426614174000", "not 123e4567-e89b-62d3-a456-426614174000"],
        ["open /home/ann/My Files/report.pdf failed", "open [redacted-path] failed"],
        ["see /tmp/x/y.txt, then", "see [redacted-path], then"],
        ["(/Users/bob/a.txt)", "([redacted-path])"],
        ["/var/folders/zz/abc!", "[redacted-path]!"],
        ["/HOME/ann/file stays", "/HOME/ann/file stays"],
        ["/usr/lib/x stays", "/usr/lib/x stays"],
    ])("%j → %j", (input, expected) => {
        expect(redact(input)).toBe(expected);
    });

    it("cuts texts past 1,000 characters and keeps exactly 1,000", () => {
        expect(redact("a".repeat(1500))).toBe("a".repeat(1000) + "...");
        expect(redact("b".repeat(1000))).toBe("b".repeat(1000));
    });
});

describe("flattenLogContext", () => {
    it.each([
        [undefined, ""],
        ["plain text", "plain text"],
        [{ operation: "listItems", error: "space not found" }, "operation=listItems error=space not found"],
        [{ a: null, b: undefined, c: 3, d: false }, "a=null c=3 d=false"],
        [{ a: undefined }, ""],
    ])("%j → %j", (context, expected) => {
        expect(flattenLogContext(context)).toBe(expected);
    });
});

describe("errorText", () => {
    it.each([
        [new Error("boom"), "boom"],
        ["plain", "plain"],
        [null, "null"],
        [undefined, "undefined"],
        [{ code: 3 }, '{"code":3}'],
        [42, "42"],
    ])("%j → %j", (failure, expected) => {
        expect(errorText(failure)).toBe(expected);
    });

    it("falls back to plain text for values JSON cannot write", () => {
        const cyclic: Record<string, unknown> = {};
        cyclic.self = cyclic;
        expect(errorText(cyclic)).toBe("[object Object]");
        expect(errorText(10n)).toBe("10");
    });
});

describe("RendererLog", () => {
    const fixedNow = () => new Date(Date.UTC(2026, 0, 31, 8, 15, 30, 250));

    it("keeps the last 20 entries, redacted, and hands the last 8 to diagnostics", () => {
        const log = new RendererLog(null, fixedNow);
        for (let n = 1; n <= 21; n += 1) {
            log.log("warn", `entry ${n} from a@b.io`);
        }
        const all = log.allEntries();
        expect(all).toHaveLength(20);
        expect(all[0]?.message).toBe("entry 2 from [redacted-email]");
        expect(log.recentEntriesForDiagnostics().map((entry) => entry.message)).toEqual(
            Array.from({ length: 8 }, (_u, i) => `entry ${14 + i} from [redacted-email]`),
        );
        expect(all[0]?.createdAt).toBe("2026-01-31T08:15:30.250Z");
    });

    it("sends the raw text to the sink and the redacted text to the ring", async () => {
        const sink = vi.fn(async () => null);
        const log = new RendererLog(sink, fixedNow);
        const long = "x".repeat(1500);
        log.log("error", long, { path: "/home/ann/a.txt" });
        expect(sink).toHaveBeenCalledWith("error", long, "path=/home/ann/a.txt");
        expect(log.allEntries()[0]).toEqual({
            level: "error",
            message: "x".repeat(1000) + "...",
            createdAt: "2026-01-31T08:15:30.250Z",
            context: "path=[redacted-path]",
        });
    });

    it("leaves out an empty context on both sides", () => {
        const sink = vi.fn(async () => null);
        const log = new RendererLog(sink, fixedNow);
        log.log("warn", "m", { a: undefined });
        expect(sink).toHaveBeenCalledWith("warn", "m", undefined);
        expect("context" in (log.allEntries()[0] ?? {})).toBe(false);
    });

    it("keeps the ring entry and reports on the console when the sink fails", async () => {
        const consoleError = vi.fn();
        const log = new RendererLog(() => Promise.reject(new Error("native log down")), fixedNow, consoleError);
        log.log("error", "first");
        const throwing = new RendererLog(
            () => {
                throw "sync failure";
            },
            fixedNow,
            consoleError,
        );
        throwing.log("warn", "second");
        await new Promise((resolve) => setTimeout(resolve, 0));
        expect(log.allEntries()).toHaveLength(1);
        expect(throwing.allEntries()).toHaveLength(1);
        expect(consoleError.mock.calls).toEqual([
            ["Marlinde renderer logging failed", "sync failure"],
            ["Marlinde renderer logging failed", "native log down"],
        ]);
    });
});

describe("global error capture", () => {
    it.each([
        [
            { error: new Error("boom"), filename: "index.js", lineno: 3, colno: 7 },
            "Unhandled renderer error: boom",
            "source=window.error filename=index.js line=3 column=7",
        ],
        [{ message: "Script error." }, "Unhandled renderer error: Script error.", "source=window.error"],
        [{}, "Unhandled renderer error: unknown renderer error", "source=window.error"],
    ])("%j", (event, message, context) => {
        const log = new RendererLog(null);
        logUncaughtError(log, event);
        expect(log.allEntries()[0]).toMatchObject({ level: "error", message, context });
    });

    it("logs unhandled rejections with their reason's text", () => {
        const log = new RendererLog(null);
        logUnhandledRejection(log, "space not found");
        expect(log.allEntries()[0]).toMatchObject({
            message: "Unhandled renderer promise rejection: space not found",
            context: "source=window.unhandledrejection",
        });
    });
});
