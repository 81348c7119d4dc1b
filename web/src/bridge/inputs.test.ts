import { describe, expect, it } from "vitest";
import { base64OfDataUrl } from "./blobBase64";
import { filePathsOfData, isFileListData, pathsFromUriList } from "./fileList";
import { architectureNameOf, isApplePlatformOf, localeNameOf, platformNameOf } from "./runtime";

describe("uri-list paths", () => {
    it("keeps file URLs decoded and absolute paths, skipping comments, web addresses and bad URLs", () => {
        const text =
            "# copied\r\nfile:///home/ann/My%20Notes.txt\nhttps://example.com/x\n  /tmp/plain path.txt  \n\nfile://%zz\nrelative.txt";
        expect(pathsFromUriList(text)).toEqual(["/home/ann/My Notes.txt", "/tmp/plain path.txt"]);
    });

    it.each([
        [["Files"], true],
        [["text/plain", "x-special/gnome-copied-files"], true],
        [["application/vnd.portal.filetransfer"], true],
        [["text/plain", "text/html"], false],
    ])("types %j stand for files: %s", (types, expected) => {
        expect(isFileListData(types)).toBe(expected);
    });

    it("reads text/plain when the uri-list is empty and treats unreadable types as empty", () => {
        const data = (values: Record<string, string | Error>) => ({
            types: Object.keys(values),
            getData: (type: string) => {
                const value = values[type];
                if (value instanceof Error) throw value;
                return value ?? "";
            },
        });
        expect(filePathsOfData(data({ "text/uri-list": "", "text/plain": "file:///a/b.txt" }))).toEqual(["/a/b.txt"]);
        expect(filePathsOfData(data({ "text/uri-list": new Error("denied"), "text/plain": "/c.txt" }))).toEqual([
            "/c.txt",
        ]);
        expect(filePathsOfData(data({ "text/plain": "/d.txt" }))).toEqual([]);
    });
});

describe("data URLs", () => {
    it.each([
        ["data:image/png;base64,iVBORw0=", "iVBORw0="],
        ["data:,", ""],
        ["data:text/plain;base64,YQ==,x", "YQ==,x"],
        ["garbage", ""],
    ])("%j → %j", (url, expected) => {
        expect(base64OfDataUrl(url)).toBe(expected);
    });
});

describe("runtime adapter values", () => {
    const linux =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
    const mac = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15";
    const windowsArm = "Mozilla/5.0 (Windows NT 10.0; ARM64) AppleWebKit/537.36";
    it.each([
        [{ userAgent: linux, platform: "Linux x86_64", language: "en-GB" }, "linux", "x86_64", false, "en-GB"],
        [{ userAgent: mac, platform: "MacIntel" }, "macos", "unknown", true, "unknown"],
        [
            { userAgent: windowsArm, userAgentDataPlatform: "Windows", platform: "MacIntel" },
            "windows",
            "arm64",
            false,
            "unknown",
        ],
        [
            { userAgent: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", platform: "iPhone" },
            "macos",
            "unknown",
            true,
            "unknown",
        ],
        [{ userAgent: "Mozilla/5.0 (iPad; CPU OS 17_0)", platform: "iPad" }, "ios", "unknown", true, "unknown"],
        [{}, "unknown", "unknown", false, "unknown"],
    ])("%j", (facts, platform, architecture, apple, locale) => {
        expect(platformNameOf(facts)).toBe(platform);
        expect(architectureNameOf(facts)).toBe(architecture);
        expect(isApplePlatformOf(facts)).toBe(apple);
        expect(localeNameOf(facts)).toBe(locale);
    });
});
