import { describe, expect, it } from "vitest";
import { coalesce } from "./coalesce";

/** A run that waits until the test lets it finish. */
function gatedRuns() {
    const started: string[] = [];
    const gates: { finish: () => void; fail: (failure: unknown) => void }[] = [];
    const run = (request: string) =>
        new Promise<void>((finish, fail) => {
            started.push(request);
            gates.push({ finish, fail });
        });
    const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
    return { started, gates, run, flush };
}

describe("coalesced runs", () => {
    it("serves a burst of any length with the run in flight and one more, with the merged request", async () => {
        for (const burst of [1, 2, 500]) {
            const { started, gates, run, flush } = gatedRuns();
            const reload = coalesce(run, (due, next) => `${due}+${next}`);
            const first = reload("a");
            const joined = Array.from({ length: burst }, (_unused, n) => reload(`b${n}`));
            expect(started).toEqual(["a"]);
            gates[0]!.finish();
            await first;
            await flush();
            expect(started).toEqual(["a", Array.from({ length: burst }, (_unused, n) => `b${n}`).join("+")]);
            gates[1]!.finish();
            await Promise.all(joined);
            // Idle again: the next request runs at once.
            void reload("c");
            expect(started.at(-1)).toBe("c");
        }
    });

    it("settles each caller with the run that served it, and goes on after a failed run", async () => {
        const { started, gates, run, flush } = gatedRuns();
        const reload = coalesce(run, (_due, next) => next);
        const first = reload("a");
        const second = reload("b");
        gates[0]!.fail("database is locked");
        await expect(first).rejects.toBe("database is locked");
        await flush();
        expect(started).toEqual(["a", "b"]);
        gates[1]!.finish();
        await expect(second).resolves.toBeUndefined();
    });
});
