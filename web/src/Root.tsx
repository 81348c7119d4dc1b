// The page's root: picks the surface from the location hash and keeps it in
// the body's data-surface attribute.

import { useEffect, useState } from "react";
import type { PageBridge } from "./bridge/page";
import { surfaceOfHash } from "./bridge/routing";
import { QuickCaptureView } from "./features/quick-capture/QuickCaptureView";
import { Workbench } from "./features/workbench/Workbench";

export function Root({ bridge }: { bridge: PageBridge }) {
    const [surface, setSurface] = useState(() => surfaceOfHash(window.location.hash));
    useEffect(() => {
        const onHashChange = () => setSurface(surfaceOfHash(window.location.hash));
        window.addEventListener("hashchange", onHashChange);
        return () => window.removeEventListener("hashchange", onHashChange);
    }, []);
    useEffect(() => {
        document.body.dataset.surface = surface;
    }, [surface]);
    return surface === "quick-capture" ? <QuickCaptureView bridge={bridge} /> : <Workbench bridge={bridge} />;
}
