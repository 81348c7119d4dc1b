// Runs a reload at most once at a time: a request that comes while one runs
// marks one more run as due, and every request that comes meanwhile joins
// that one run. A burst of any length thus costs the run in flight and one
// more after it, instead of a run per request.

export type Coalesced<R> = (request: R) => Promise<void>;

/**
 * `merge` folds a request into the one already due (the later request's
 * wishes usually win); each caller's promise settles with the run that
 * served its request.
 */
export function coalesce<R>(run: (request: R) => Promise<void>, merge: (due: R, next: R) => R): Coalesced<R> {
    let running = false;
    let due: { request: R; resolve: () => void; reject: (failure: unknown) => void; done: Promise<void> } | null = null;

    const start = (request: R): Promise<void> => {
        running = true;
        const done = run(request);
        void done
            .catch(() => {})
            .then(() => {
                running = false;
                const next = due;
                due = null;
                if (next !== null) start(next.request).then(next.resolve, next.reject);
            });
        return done;
    };

    return (request) => {
        if (!running) return start(request);
        if (due !== null) {
            due.request = merge(due.request, request);
            return due.done;
        }
        let resolve!: () => void;
        let reject!: (failure: unknown) => void;
        const done = new Promise<void>((ok, fail) => {
            resolve = ok;
            reject = fail;
        });
        due = { request, resolve, reject, done };
        return done;
    };
}
