import { describe, expect, it } from "vitest";
import { failureText } from "./failureText";
import { formatSize } from "./formatSize";
import { attachmentCount, fileNameOfPath, kindLabel, queueLabel } from "./labels";
import { placeFloatingPicker } from "./placement";
import { formatClockTime, parseRfc3339 } from "./timestamps";

describe("formatSize", () => {
    it.each([
        [0, "0 B"],
        [-5, "0 B"],
        [Number.NaN, "0 B"],
        [Number.POSITIVE_INFINITY, "0 B"],
        [512, "512 B"],
        [1023, "1023 B"],
        [1024, "1 KB"],
        [1536, "1.5 KB"],
        [1048575, "1024 KB"],
        [1048576, "1 MB"],
        [5_000_000_000, "4.7 GB"],
        [1_099_511_627_776, "1024 GB"],
    ])("%d bytes → %s", (bytes, text) => {
        expect(formatSize(bytes)).toBe(text);
    });
});

describe("parseRfc3339", () => {
    const base = Date.UTC(2026, 0, 31, 8, 15, 30);
    it.each([
        ["2026-01-31T08:15:30+00:00", base],
        ["2026-01-31T08:15:30.250+00:00", base + 250],
        ["2026-01-31T08:15:30.250999+00:00", base + 250],
        ["2026-01-31T08:15:30.123456789+00:00", base + 123],
        ["2026-01-31T08:15:30.5Z", base + 500],
        ["2026-01-31T10:15:30+02:00", base],
        ["2026-01-31T03:45:30-04:30", base],
        ["2024-02-29T00:00:00+00:00", Date.UTC(2024, 1, 29)],
    ])("%s", (text, millis) => {
        expect(parseRfc3339(text)).toBe(millis);
    });

    it.each([
        "",
        "2026-01-31",
        "2026-01-31T08:15:30",
        "2026-01-31T08:15:30+0000",
        "2026-13-01T00:00:00+00:00",
        "2025-02-29T00:00:00+00:00",
        "2026-01-31T24:00:00+00:00",
        "2026-01-31T08:15:30.+00:00",
        " 2026-01-31T08:15:30+00:00",
    ])("refuses %j", (text) => {
        expect(parseRfc3339(text)).toBeNull();
    });

    it("shows hour and minute only", () => {
        expect(formatClockTime("2026-01-31T08:05:30.123456789+00:00", "en-GB")).toMatch(/^\d{2}:\d{2}$/);
        expect(formatClockTime("not a time")).toBe("");
    });
});

describe("labels", () => {
    it.each([
        ["inbox", "Inbox"],
        ["questions", "Questions"],
        ["starred", "Starred"],
        ["trash", "Trash"],
        ["anything", "Trash"],
    ])("queue %s is %s", (queue, label) => expect(queueLabel(queue)).toBe(label));

    it("names kinds, counts attachments and takes file names", () => {
        expect([kindLabel("question"), kindLabel("plain"), kindLabel("other")]).toEqual(["Question", "Plain", "Plain"]);
        expect(attachmentCount([])).toBeNull();
        expect(attachmentCount([{ kind: "image" }, { kind: "image" }])).toEqual({
            allImages: true,
            count: 2,
            label: "2 images",
        });
        expect(attachmentCount([{ kind: "image" }, { kind: "file" }])?.label).toBe("2 attachments");
        expect(fileNameOfPath("/home/a/b c.txt")).toBe("b c.txt");
        expect(fileNameOfPath("C:\\Users\\a\\d.pdf")).toBe("d.pdf");
    });

    it.each([
        ["space not found", "space not found"],
        [new Error("boom"), "boom"],
        [new Error(""), "fallback"],
        ["", "fallback"],
        [{ message: 3 }, "fallback"],
        [null, "fallback"],
        [42, "fallback"],
    ])("failure %j shows %j", (failure, text) => expect(failureText(failure, "fallback")).toBe(text));
});

describe("placeFloatingPicker", () => {
    it.each([
        // anchor, window, expected
        [
            { left: 100, right: 136, top: 468, bottom: 500 },
            [1120, 600],
            { left: 100, top: 42, width: 340, height: 420 },
        ],
        [{ left: 100, right: 136, top: 60, bottom: 96 }, [1120, 720], { left: 100, top: 102, width: 340, height: 420 }],
        [{ left: 100, right: 200, top: 60, bottom: 96 }, [300, 720], { left: 12, top: 102, width: 276, height: 420 }],
        [
            { left: 900, right: 1000, top: 60, bottom: 96 },
            [1120, 720],
            { left: 660, top: 102, width: 340, height: 420 },
        ],
        // Little room either way: at least 180 px tall, held inside the window.
        [{ left: 10, right: 40, top: 100, bottom: 130 }, [400, 200], { left: 12, top: 12, width: 340, height: 180 }],
        [{ left: 10, right: 40, top: 0, bottom: 10 }, [10, 100], { left: 12, top: 12, width: 0, height: 180 }],
    ])("anchor %j in %j", (anchor, [width, height], expected) => {
        expect(placeFloatingPicker(anchor, width as number, height as number)).toEqual(expected);
    });
});
