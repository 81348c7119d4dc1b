// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createPageBridge } from "../../bridge/page";
import { RendererLog } from "../../bridge/rendererLog";
import { installFakeNative, type FakeNative } from "../../bridge/testing";
import { item, syncStatus } from "../../ui/testing";
import { seedStore, settle } from "../workbench/testing";
import { Workbench } from "../workbench/Workbench";
import { preloadLazyPanels } from "../workbench/lazyPanels";
import { buildDiagnostics, diagnosticsPreviewText, diagnosticsSummaryLine, trimWhiteSpace } from "./feedbackModel";

describe("feedback text", () => {
    it("trims Unicode white space only", () => {
        expect(trimWhiteSpace("\u3000\u00a0 text\t\u2028")).toBe("text");
        expect(trimWhiteSpace("\uFEFFtext")).toBe("\uFEFFtext");
    });
});

describe("diagnostics preview", () => {
    const version: AppVersionInfo = {
        version: "0.3.0",
        channel: "stable",
        appName: "Marlinde",
        appIdentifier: "com.marlinde.desktop",
        appSlug: "marlinde",
        updaterEndpoint: "https://updates.example.test/stable/latest.json",
    };
    const sources = {
        appVersion: version,
        platform: "linux",
        arch: "x86_64",
        locale: "en-GB",
        timezone: "Europe/London",
        syncStatus: syncStatus({ state: "offline" }),
        updateState: "idle",
        rendererEntries: [],
    };

    it("lists the fields and the log entries, one line each", () => {
        const diagnostics = buildDiagnostics({
            ...sources,
            rendererEntries: [
                {
                    level: "error",
                    message: "Desktop command failed: listItems",
                    createdAt: "2026-03-15T12:00:00.000Z",
                    context: "operation=listItems error=space not found",
                },
                { level: "warn", message: "file drop subscription failed", createdAt: "2026-03-15T12:00:01.000Z" },
            ],
        });
        expect(diagnostics).toMatchObject({
            appVersion: "0.3.0",
            channel: "stable",
            profile: "unknown",
            syncState: "offline",
            updateState: "idle",
        });
        expect(diagnosticsPreviewText(diagnostics).split("\n")).toEqual([
            "appVersion: 0.3.0",
            "channel: stable",
            "profile: unknown",
            "platform: linux",
            "arch: x86_64",
            "locale: en-GB",
            "timezone: Europe/London",
            "syncState: offline",
            "updateState: idle",
            "rendererDiagnostics:",
            "- 2026-03-15T12:00:00.000Z error Desktop command failed: listItems operation=listItems error=space not found",
            "- 2026-03-15T12:00:01.000Z warn file drop subscription failed",
        ]);
        expect(diagnosticsSummaryLine(diagnostics)).toBe("2 renderer events - linux/x86_64 - sync offline");
    });

    it("says what is not known, and cuts a long preview to 12,000 characters", () => {
        const empty = buildDiagnostics({ ...sources, appVersion: null, syncStatus: null });
        const text = diagnosticsPreviewText(empty);
        expect(text).toContain("appVersion: unknown\nchannel: unknown\n");
        expect(text).toContain("syncState: unknown\n");
        expect(text.endsWith("rendererDiagnostics: none")).toBe(true);
        expect(diagnosticsSummaryLine(empty)).toBe("0 renderer events - linux/x86_64 - sync unknown");
        const one = buildDiagnostics({
            ...sources,
            rendererEntries: [{ level: "warn", message: "m", createdAt: "t" }],
        });
        expect(diagnosticsSummaryLine(one)).toBe("1 renderer event - linux/x86_64 - sync offline");
        const long = buildDiagnostics({
            ...sources,
            rendererEntries: Array.from({ length: 8 }, () => ({
                level: "error" as const,
                message: "\u{1F600}".repeat(1600),
                createdAt: "t",
            })),
        });
        const cut = Array.from(diagnosticsPreviewText(long));
        expect(cut).toHaveLength(12_000);
        expect(cut.at(-1)).toBe("\u{1F600}");
    });
});

describe("Feedback dialog", () => {
    // The panels load as chunks of their own in the page; here they are ready
    // before the first render, as they are once the first lists have arrived.
    beforeAll(() => preloadLazyPanels());
    let native: FakeNative;
    let uninstall: () => void;
    let log: RendererLog;
    beforeEach(() => {
        ({ native, uninstall } = installFakeNative());
        localStorage.setItem("marlinde:update-check:stable", String(Date.now()));
        seedStore(native, [item("a")]);
        native.answers.set("sync_status", syncStatus({ accountEmail: "ada@example.com" }));
        native.answers.set("get_app_version", {
            version: "0.3.0",
            channel: "stable",
            appName: "Marlinde",
            appIdentifier: "com.marlinde.desktop",
            appSlug: "marlinde",
            updaterEndpoint: "",
        });
        log = new RendererLog(null);
    });
    afterEach(() => {
        cleanup();
        uninstall();
    });

    const status = () =>
        within(screen.getByRole("banner", { name: "Marlinde window chrome" })).getAllByRole("paragraph")[0]
            ?.textContent;
    const dialog = () => within(screen.getByRole("dialog", { name: "Send feedback" }));
    const field = (name: string) => dialog().getByRole("textbox", { name }) as HTMLInputElement | HTMLTextAreaElement;
    const type = async (name: string, value: string) => {
        fireEvent.change(field(name), { target: { value } });
        await settle();
    };
    const press = async (button: HTMLElement) => {
        fireEvent.click(button);
        await settle();
    };
    const submitButton = () => dialog().getByRole("button", { name: "Submit feedback" }) as HTMLButtonElement;
    const submits = () => native.calls.filter((call) => call.name === "submit_feedback");
    const show = async () => {
        render(<Workbench bridge={createPageBridge(log)} />);
        await settle();
        await press(screen.getByRole("button", { name: /^System/ }));
        await press(screen.getByRole("button", { name: "Open Settings" }));
    };
    const openDialog = () =>
        press(within(screen.getByRole("region", { name: "Feedback" })).getByRole("button", { name: "Send feedback" }));

    it("fills the contact from the account, clears it on Cancel, and keeps a typed one", async () => {
        await show();
        await openDialog();
        expect(field("Optional contact").value).toBe("ada@example.com");
        expect(document.querySelector(".app-frame")?.className).toContain("feedback-modal-open");
        await press(dialog().getByRole("button", { name: "Cancel" }));
        expect(screen.queryByRole("dialog")).toBeNull();
        await openDialog();
        expect(field("Optional contact").value).toBe("ada@example.com");
        await type("Optional contact", "@ada on the forum");
        await type("Feedback message", "Half-written idea");
        await press(dialog().getByRole("button", { name: "Close feedback" }));
        await openDialog();
        expect(field("Optional contact").value).toBe("@ada on the forum");
        expect(field("Feedback message").value).toBe("Half-written idea");
        // A press on the backdrop leaves it open; Escape closes it like Cancel, keeping what was typed.
        fireEvent.mouseDown(document.querySelector(".feedback-backdrop")!);
        await settle();
        expect(screen.queryByRole("dialog")).not.toBeNull();
        fireEvent.keyDown(field("Feedback message"), { key: "Escape" });
        await settle();
        expect(screen.queryByRole("dialog")).toBeNull();
        await openDialog();
        expect(field("Feedback message").value).toBe("Half-written idea");
    });

    it.each<[string, string, string, string]>([
        ["two typed letters", "ab", "", "feedback message is required"],
        ["2001 accented letters", "\u00e9".repeat(2001), "", "feedback message is too large"],
        ["a contact too long in bytes", "A real message", "\u00e9".repeat(200), "feedback contact is too large"],
    ])("sends %s and shows the native refusal in the alert line", async (_name, message, contact, refusal) => {
        native.failures.set("submit_feedback", refusal);
        await show();
        await openDialog();
        await type("Feedback message", message);
        if (contact !== "") await type("Optional contact", contact);
        expect(submitButton().disabled).toBe(false);
        await press(submitButton());
        expect(submits()).toHaveLength(1);
        expect(dialog().getByRole("alert").textContent).toBe(refusal);
        expect(field("Feedback message").value).toBe(message);
    });

    it("keeps Submit off for a message of blanks", async () => {
        await show();
        await openDialog();
        await type("Feedback message", "   \n ");
        expect(submitButton().disabled).toBe(true);
    });

    it("sends the trimmed request with the previewed diagnostics and shows the receipt", async () => {
        native.answers.set("submit_feedback", { receiptId: "FB-42", message: "" });
        await show();
        log.log("error", "Desktop command failed: listItems", { operation: "listItems", error: "space not found" });
        await openDialog();
        fireEvent.change(dialog().getByRole("combobox", { name: "Feedback category" }), {
            target: { value: "problem" },
        });
        fireEvent.change(dialog().getByRole("combobox", { name: "Affected area" }), {
            target: { value: "sync-accounts" },
        });
        fireEvent.change(dialog().getByRole("combobox", { name: "Impact" }), { target: { value: "blocked" } });
        await type("Feedback message", "  Sync stops after sign-in \t");
        await type("Optional contact", "   ");
        await press(dialog().getByRole("checkbox", { name: "Include diagnostics" }));
        const preview = dialog().getByLabelText("Diagnostics preview", { selector: "pre" });
        expect(preview.textContent).toContain("rendererDiagnostics:\n- ");
        expect(preview.textContent).toContain(
            "error Desktop command failed: listItems operation=listItems error=space not found",
        );
        expect(dialog().getByText("1 renderer event - ", { exact: false })).toBeTruthy();

        // The preview follows new log entries every second.
        log.log("warn", "file drop subscription failed");
        await act(async () => new Promise((resolve) => setTimeout(resolve, 1100)));
        expect(dialog().getByLabelText("Diagnostics preview", { selector: "pre" }).textContent).toContain(
            "warn file drop subscription failed",
        );

        await press(submitButton());
        expect(submits()).toHaveLength(1);
        const request = submits()[0]!.args.request as FeedbackSubmissionRequest;
        expect({ ...request, diagnostics: null }).toEqual({
            category: "problem",
            area: "sync-accounts",
            impact: "blocked",
            message: "Sync stops after sign-in",
            contact: null,
            includeDiagnostics: true,
            diagnostics: null,
            locale: request.locale,
            timezone: request.timezone,
        });
        expect(request.diagnostics?.rendererDiagnostics.map((entry) => entry.message)).toEqual([
            "Desktop command failed: listItems",
            "file drop subscription failed",
        ]);
        expect(request.diagnostics).toMatchObject({
            appVersion: "0.3.0",
            channel: "stable",
            profile: "unknown",
            syncState: "synced",
            updateState: "idle",
        });
        expect(screen.queryByRole("dialog")).toBeNull();
        expect(status()).toBe("Feedback sent. Reference: FB-42.");
        expect(
            within(screen.getByRole("region", { name: "Feedback" })).getByText("Feedback sent. Reference: FB-42."),
        ).toBeTruthy();

        await openDialog();
        expect((dialog().getByRole("combobox", { name: "Feedback category" }) as HTMLSelectElement).value).toBe(
            "problem",
        );
        expect((dialog().getByRole("combobox", { name: "Affected area" }) as HTMLSelectElement).value).toBe(
            "workbench",
        );
        expect((dialog().getByRole("combobox", { name: "Impact" }) as HTMLSelectElement).value).toBe("unknown");
        expect(field("Feedback message").value).toBe("");
        expect(field("Optional contact").value).toBe("ada@example.com");
        expect((dialog().getByRole("checkbox", { name: "Include diagnostics" }) as HTMLInputElement).checked).toBe(
            false,
        );
    });

    it("keeps everything as typed when the native side refuses, and sends no diagnostics once unticked", async () => {
        const unsafe =
            "Feedback diagnostics contain unsafe raw paths, logs, or secrets. Turn diagnostics off or retry after the app redacts the summary.";
        native.failures.set("submit_feedback", unsafe);
        await show();
        await openDialog();
        await type("Feedback message", "Crash on start");
        await press(dialog().getByRole("checkbox", { name: "Include diagnostics" }));
        await press(submitButton());
        expect(dialog().getByRole("alert").textContent).toBe(unsafe);
        expect(field("Feedback message").value).toBe("Crash on start");
        // The refusal was logged, so it is the newest entry of the next preview.
        await act(async () => new Promise((resolve) => setTimeout(resolve, 1100)));
        expect(dialog().getByLabelText("Diagnostics preview", { selector: "pre" }).textContent).toContain(
            "error Desktop command failed: submitFeedback",
        );

        native.failures.delete("submit_feedback");
        native.answers.set("submit_feedback", { receiptId: "FB-7", message: "Thanks, we read every report." });
        await press(dialog().getByRole("checkbox", { name: "Include diagnostics" }));
        await press(submitButton());
        const request = submits().at(-1)!.args.request as FeedbackSubmissionRequest;
        expect([request.includeDiagnostics, request.diagnostics, request.contact]).toEqual([
            false,
            null,
            "ada@example.com",
        ]);
        expect(status()).toBe("Thanks, we read every report.");
    });
});
