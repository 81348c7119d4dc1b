// The page's root: picks the surface from the location hash and keeps it in
// the body's data-surface attribute.

import { lazy, Suspense, useEffect, useLayoutEffect, useState } from "react";
import type { PageBridge } from "./bridge/page";
import { surfaceOfHash } from "./bridge/routing";
import { Workbench } from "./features/workbench/Workbench";
import { removeFirstScreen } from "./features/workbench/takeOverFirstScreen";

// The main window never shows the Quick Capture view: its modules are
// evaluated only in the Quick Capture window.
const QuickCaptureView = lazy(() =>
    import("./features/quick-capture/QuickCaptureView").then((m) => ({ default: m.QuickCaptureView })),
);

export function Root({ bridge }: { bridge: PageBridge }) {
    const [surface, setSurface] = useState(() => surfaceOfHash(window.location.hash));
    useEffect(() => {
        const onHashChange = () => setSurface(surfaceOfHash(window.location.hash));
        window.addEventListener("hashchange", onHashChange);
        return () => window.removeEventListener("hashchange", onHashChange);
    }, []);
    // Set in the commit that draws the surface, so no script sees its markup
    // without it.
    useLayoutEffect(() => {
        document.body.dataset.surface = surface;
        // A first screen is the workbench's alone.
        if (surface !== "workbench") removeFirstScreen();
    }, [surface]);
    return surface === "quick-capture" ? (
        <Suspense fallback={null}>
            <QuickCaptureView bridge={bridge} />
        </Suspense>
    ) : (
        <Workbench bridge={bridge} />
    );
}
