// Small hooks shared by the views.

import { useCallback, useEffect, useRef, type RefObject } from "react";

/** A ref that always holds the latest value, for steps that run later. */
export function useLatest<T>(value: T): RefObject<T> {
    const ref = useRef(value);
    ref.current = value;
    return ref;
}

/** Whether the component is still shown; read by steps that finish later. */
export function useMounted(): RefObject<boolean> {
    const mounted = useRef(true);
    useEffect(() => {
        mounted.current = true;
        return () => {
            mounted.current = false;
        };
    }, []);
    return mounted;
}

/** A stable function that always calls the latest version of `callback`. */
export function useEvent<A extends unknown[], R>(callback: (...args: A) => R): (...args: A) => R {
    const latest = useLatest(callback);
    return useCallback((...args: A) => latest.current(...args), [latest]);
}
