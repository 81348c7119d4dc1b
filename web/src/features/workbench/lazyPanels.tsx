// The panels and dialogs that the first display does not show, imported on
// demand: their modules are evaluated only when first imported, so the page
// evaluates only the shell and the list before its first requests go out.
// `preloadLazyPanels` imports them all once the first lists have arrived, so a
// panel then opens at once, without suspending.

import { lazy, type ComponentType } from "react";

function deferred<P extends object>(load: () => Promise<ComponentType<P>>) {
    let loaded: ComponentType<P> | null = null;
    const preload = () => load().then((component) => (loaded = component));
    const Lazy = lazy(() => preload().then((component) => ({ default: component })));
    // The lazy form suspends until the chunk is there, so it never shows a
    // panel of its own that the loaded form could replace.
    function Deferred(props: P) {
        const Loaded = loaded;
        return Loaded !== null ? <Loaded {...props} /> : <Lazy {...props} />;
    }
    return { Component: Deferred, preload };
}

const settings = deferred(() => import("../system/SettingsPanel").then((m) => m.SettingsPanel));
const insights = deferred(() => import("../insights/InsightsPanel").then((m) => m.InsightsPanel));
const manageSpaces = deferred(() => import("../spaces/ManageSpacesDialog").then((m) => m.ManageSpacesDialog));
const feedback = deferred(() => import("../feedback/FeedbackDialog").then((m) => m.FeedbackDialog));
const imagePreview = deferred(() => import("../../ui/ImagePreviewDialog").then((m) => m.ImagePreviewDialog));

export const SettingsPanel = settings.Component;
export const InsightsPanel = insights.Component;
export const ManageSpacesDialog = manageSpaces.Component;
export const FeedbackDialog = feedback.Component;
export const ImagePreviewDialog = imagePreview.Component;

let preloading: Promise<void> | null = null;

/** Loads every panel above, once per page; never rejects (a failed chunk loads again when shown). */
export function preloadLazyPanels(): Promise<void> {
    preloading ??= Promise.all([settings, insights, manageSpaces, feedback, imagePreview].map((p) => p.preload()))
        .then(() => undefined)
        .catch(() => undefined);
    return preloading;
}
