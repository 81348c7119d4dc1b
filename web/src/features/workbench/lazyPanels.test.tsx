// @vitest-environment happy-dom
// A file of its own: the panels' chunks start unloaded here.
import { act, cleanup, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ImagePreviewDialog, preloadLazyPanels } from "./lazyPanels";

describe("panels loaded as chunks", () => {
    afterEach(cleanup);
    const preview = (caption: string) => (
        <Suspense fallback={<p>loading</p>}>
            <ImagePreviewDialog url="/asset/a.png" alt="a" caption={caption} onClose={() => {}} />
        </Suspense>
    );

    it("shows a panel mounted before its chunk once it loads, and keeps that panel on later renders", async () => {
        const { rerender } = render(preview("first"));
        expect(screen.getByText("loading")).toBeTruthy();
        const dialog = await screen.findByRole("dialog", { name: "Image preview" }, { timeout: 10_000 });
        // The chunk is loaded now; the mounted panel must not be swapped for a new one.
        rerender(preview("second"));
        expect(screen.getByRole("dialog", { name: "Image preview" })).toBe(dialog);
        expect(screen.getByText("second")).toBeTruthy();
    });

    it("renders a panel at once, without the fallback, after the preload", async () => {
        await preloadLazyPanels();
        act(() => {
            render(preview("now"));
        });
        expect(screen.queryByText("loading")).toBeNull();
        expect(screen.getByRole("dialog", { name: "Image preview" })).toBeTruthy();
    });
});
