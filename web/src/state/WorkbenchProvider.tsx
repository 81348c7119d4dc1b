// Hands the workbench's store, its loads and the Space pickers' anchors to
// the panels below it; they reach them through the narrow hooks of hooks.ts.

import { createContext, useRef, useState, type ReactNode, type RefObject } from "react";
import type { DesktopApi } from "../bridge/desktopApi";
import type { Destination } from "./navigation";
import {
    createWorkbenchOperations,
    createWorkbenchStore,
    type WorkbenchOperations,
    type WorkbenchStore,
} from "./workbenchStore";

export interface WorkbenchContextValue {
    store: WorkbenchStore;
    operations: WorkbenchOperations;
    filterAnchor: RefObject<HTMLDivElement | null>;
    itemAnchor: RefObject<HTMLButtonElement | null>;
}

export const WorkbenchContext = createContext<WorkbenchContextValue | null>(null);

export function WorkbenchProvider({
    api,
    initialDestination = "inbox",
    children,
}: {
    api: DesktopApi;
    initialDestination?: Destination;
    children: ReactNode;
}) {
    const filterAnchor = useRef<HTMLDivElement>(null);
    const itemAnchor = useRef<HTMLButtonElement>(null);
    const [value] = useState<WorkbenchContextValue>(() => {
        const store = createWorkbenchStore(initialDestination);
        return { store, operations: createWorkbenchOperations(api, store), filterAnchor, itemAnchor };
    });
    return <WorkbenchContext.Provider value={value}>{children}</WorkbenchContext.Provider>;
}
