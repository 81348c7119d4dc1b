// Focus for a dialog or picker while it is shown: focus moves into it when it
// opens (unless a field of it took the focus already), Tab and Shift+Tab go
// round inside it, Escape closes it, and when it goes away the focus returns
// to the control that opened it. And for a whole surface: Tab goes round it.

import { useEffect, useLayoutEffect, useState, type KeyboardEvent, type RefObject } from "react";

const FOCUSABLE = [
    "a[href]",
    "button:not([disabled])",
    "input:not([disabled]):not([type='hidden'])",
    "select:not([disabled])",
    "textarea:not([disabled])",
    "summary",
    "[tabindex]:not([tabindex='-1'])",
].join(",");

function focusables(container: HTMLElement): HTMLElement[] {
    return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
        (element) => element.getClientRects().length > 0,
    );
}

export interface DialogFocusOptions {
    /** Escape anywhere inside: consumed and handed here; without it Escape passes on. */
    onEscape?: (() => void) | undefined;
    /** Where the focus goes back when the control that opened the dialog is gone by then. */
    fallbackReturn?: (() => HTMLElement | null | undefined) | undefined;
}

/**
 * When the element goes away holding the focus (or having lost it to the
 * page), the focus moves to `target`, so a keyboard user goes on from there.
 */
export function useFocusReturn(
    container: RefObject<HTMLElement | null>,
    target: () => HTMLElement | null | undefined,
): void {
    const [latest] = useState(() => ({ target }));
    latest.target = target;
    useLayoutEffect(() => {
        const element = container.current;
        return () => {
            const active = document.activeElement;
            const lost = active === null || active === document.body || element?.contains(active) === true;
            if (!lost) return;
            // After the element's own nodes have gone and what replaces them is
            // in place, unless that took the focus itself (a dialog opened from a picker).
            queueMicrotask(() => {
                const now = document.activeElement;
                if (now !== null && now !== document.body && now.isConnected) return;
                const next = latest.target();
                if (next?.isConnected) next.focus();
            });
        };
    }, [container, latest]);
}

/** Spread the returned handler onto the dialog's element as its `onKeyDown`. */
export function useDialogFocus(
    container: RefObject<HTMLElement | null>,
    { onEscape, fallbackReturn }: DialogFocusOptions = {},
): (event: KeyboardEvent) => void {
    // Read while rendering, before a field of the dialog focuses itself.
    const [opener] = useState(() =>
        typeof document !== "undefined" && document.activeElement instanceof HTMLElement
            ? document.activeElement
            : null,
    );
    const [returnTo] = useState(() => ({ fallback: fallbackReturn }));
    returnTo.fallback = fallbackReturn;

    useLayoutEffect(() => {
        const element = container.current;
        if (element !== null && !element.contains(document.activeElement)) {
            (focusables(element)[0] ?? element).focus();
        }
    }, [container]);
    useFocusReturn(container, () => (opener?.isConnected && opener !== document.body ? opener : returnTo.fallback?.()));

    return (event: KeyboardEvent) => {
        const element = container.current;
        if (element === null) return;
        if (event.key === "Escape" && onEscape !== undefined) {
            event.preventDefault();
            event.stopPropagation();
            onEscape();
            return;
        }
        if (event.key !== "Tab") return;
        const list = focusables(element);
        const first = list[0];
        const last = list[list.length - 1];
        if (first === undefined || last === undefined) {
            event.preventDefault();
            return;
        }
        const active = document.activeElement;
        if (event.shiftKey && (active === first || !element.contains(active))) {
            event.preventDefault();
            last.focus();
        } else if (!event.shiftKey && (active === last || !element.contains(active))) {
            event.preventDefault();
            first.focus();
        }
    };
}

/**
 * Tab on the surface's last control goes to its first and Shift+Tab on the
 * first to the last: past either end the focus would otherwise rest on
 * nothing for one press (the web view itself) before it came round. A
 * dialog or picker that keeps Tab inside itself has handled the key already.
 */
export function useTabWrap(container: RefObject<HTMLElement | null>): void {
    useEffect(() => {
        const onKeyDown = (event: globalThis.KeyboardEvent) => {
            if (event.key !== "Tab" || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
            const element = container.current;
            if (element === null) return;
            const list = focusables(element);
            const first = list[0];
            const last = list[list.length - 1];
            const active = document.activeElement;
            if (first === undefined || last === undefined) return;
            if (event.shiftKey && active === first) {
                event.preventDefault();
                last.focus();
            } else if (!event.shiftKey && active === last) {
                event.preventDefault();
                first.focus();
            }
        };
        window.addEventListener("keydown", onKeyDown);
        return () => window.removeEventListener("keydown", onKeyDown);
    }, [container]);
}
