import { afterEach, describe, expect, it, vi } from "vitest";
import heldAnswerCases from "../../../src/desktop_shell/gtk/held_answer_cases.json";
import { ANSWER_LOST, type BridgeDeliveries, type BridgeMessage, createBridge } from "./bridgeScript";

// A transport that answers each message from a function and keeps the deliveries.
function scripted(answer: (message: BridgeMessage) => Promise<string> | string) {
    const sent: BridgeMessage[] = [];
    let deliveries: BridgeDeliveries | null = null;
    const bridge = createBridge({
        send: async (message) => {
            sent.push(message);
            return answer(message);
        },
        connect: async (given) => {
            deliveries = given;
        },
        assetUrlPrefix: "marlinde-asset://localhost",
    });
    return { ...bridge, sent, shell: () => deliveries! };
}

async function rejection(promise: Promise<unknown>): Promise<unknown> {
    return promise.then(
        () => "resolved",
        (failure: unknown) => failure,
    );
}

afterEach(() => {
    vi.useRealTimers();
});

describe("the bridge script's replies", () => {
    it("sends lists of texts and answers each reply's value, frozen, or its error text unchanged", async () => {
        const { native, sent } = scripted(([operation, name]) => {
            if (operation === "window") return '{"ok":true,"value":null}';
            if (name === "list_items") return '{"ok":true,"value":[{"id":"item_1","assets":[{"id":"a"}]}]}';
            return JSON.stringify({ ok: false, error: `Command ${name} not found` });
        });
        const list = (await native.invoke("list_items", { view: "inbox", spaceId: null })) as {
            assets: { id: string }[];
        }[];
        expect(list).toEqual([{ id: "item_1", assets: [{ id: "a" }] }]);
        expect([Object.isFrozen(list), Object.isFrozen(list[0]), Object.isFrozen(list[0]!.assets[0])]).toEqual([
            true,
            true,
            true,
        ]);
        expect(await rejection(native.invoke("nope", undefined as never))).toBe("Command nope not found");
        expect(await native.window.minimize()).toBeUndefined();
        expect(sent).toEqual([
            ["invoke", "list_items", '{"view":"inbox","spaceId":null}'],
            ["invoke", "nope", "{}"],
            ["window", "minimize"],
        ]);
    });

    it("rejects with a text when the reply cannot be read or the road fails", async () => {
        const cases: [() => Promise<string> | string, string][] = [
            [() => "{not json", "the answer could not be read: "],
            [() => '{"value":1}', "the answer could not be read: it is no reply"],
            [() => "null", "the answer could not be read: it is no reply"],
            [() => Promise.reject(new Error("connection reset")), "connection reset"],
            [() => Promise.reject("UI test host refused /invoke: 500"), "UI test host refused /invoke: 500"],
        ];
        for (const [answer, text] of cases) {
            const { native } = scripted(answer);
            const failure = await rejection(native.invoke("get_app_version", {}));
            expect(typeof failure).toBe("string");
            expect(failure as string).toContain(text);
        }
    });
});

describe("answers handed over by script", () => {
    it("takes a reply and its delivery in either order, and a list in parts", async () => {
        let next = 0;
        const { native, shell } = scripted(() => `{"deferred":${++next}}`);
        shell().deliverReply({ reply: 1, ok: true, value: ["early"] });
        expect(await native.invoke("list_items", {})).toEqual(["early"]);

        const late = native.invoke("list_items", {});
        await Promise.resolve();
        expect(shell().deliverPart({ reply: 2, part: [1, 2] })).toBe(true);
        expect(shell().deliverPart({ reply: 2, part: [3], parts: 2 })).toBe(true);
        expect(await late).toEqual([1, 2, 3]);

        const failed = native.invoke("list_items", {});
        expect(shell().deliverReply({ reply: 3, ok: false, error: "the answer could not be handed to the page" })).toBe(
            false,
        );
        expect(await rejection(failed)).toBe("the answer could not be handed to the page");
    });

    // Several callers of an equal answer share the value the page holds; it is
    // frozen, so none of them can change what the others see.
    it("answers an equal answer with the held value, and fails one the page does not hold", async () => {
        let next = 0;
        const { native, shell } = scripted(() => `{"deferred":${++next}}`);
        const calls = [1, 2, 3].map(() => native.invoke("list_items", {}));
        expect(shell().deliverReply({ reply: 1, ok: true, value: [{ id: "item_1" }] })).toBe(true);
        expect(shell().deliverReply({ reply: 2, sameAs: 1 })).toBe(true);
        expect(shell().deliverReply({ reply: 3, sameAs: 2 })).toBe(true);
        const [first, second, third] = (await Promise.all(calls)) as { id: string }[][];
        expect(second).toBe(first);
        expect(third).toBe(first);
        expect(() => {
            first![0]!.id = "changed";
        }).toThrow(TypeError);
        expect(third![0]!.id).toBe("item_1");

        // Named after one it no longer holds: the call fails, and the page says so.
        const missed = native.invoke("list_items", {});
        expect(shell().deliverReply({ reply: 4, sameAs: 1 })).toBe(false);
        expect(await rejection(missed)).toBe(ANSWER_LOST);
        const after = native.invoke("list_items", {});
        expect(shell().deliverReply({ reply: 5, sameAs: 3 })).toBe(false);
        expect(await rejection(after)).toBe(ANSWER_LOST);
    });

    it("holds nothing after a delivery it could not take: a part missing or a failure", async () => {
        let next = 0;
        const { native, shell } = scripted(() => `{"deferred":${++next}}`);
        const held = native.invoke("list_items", {});
        shell().deliverReply({ reply: 1, ok: true, value: [1] });
        await held;

        const short = native.invoke("list_items", {});
        shell().deliverPart({ reply: 2, part: [1] });
        expect(shell().deliverPart({ reply: 2, part: [2], parts: 3 })).toBe(false);
        expect(await rejection(short)).toBe(ANSWER_LOST);

        const named = native.invoke("list_items", {});
        expect(shell().deliverReply({ reply: 3, sameAs: 1 })).toBe(false);
        expect(await rejection(named)).toBe(ANSWER_LOST);
    });
});

// The cases the native side meets too (held_answer_test.cpp): at the end both
// sides hold the same call.
describe("the held answer, as the native side holds it", () => {
    for (const c of heldAnswerCases.cases) {
        it(c.name, async () => {
            let next = 0;
            const { native, shell } = scripted(() => `{"deferred":${++next}}`);
            const handed = new Map<number, { text: string; named: number | null }>();
            const calls = new Map<number, Promise<unknown>>();
            for (const step of c.steps) {
                const [op, id] = step as [string, number];
                if (op === "hand") {
                    const [, , text, named] = step as [string, number, string, number | null];
                    handed.set(id, { text, named });
                    calls.set(
                        id,
                        native.invoke("list_items", {}).catch(() => undefined),
                    );
                } else if (op === "take") {
                    const { text, named } = handed.get(id)!;
                    const took =
                        named === null
                            ? shell().deliverReply({ reply: id, ok: true, value: [text] })
                            : shell().deliverReply({ reply: id, sameAs: named });
                    expect(took, `delivery ${id}`).toBe(step[2]);
                } else if (op === "short") {
                    shell().deliverPart({ reply: id, part: [handed.get(id)!.text] });
                    expect(shell().deliverPart({ reply: id, part: [], parts: 3 })).toBe(false);
                } else {
                    shell().deliverReply({ reply: id, ok: false, error: "the answer could not be handed to the page" });
                }
            }
            await Promise.all(calls.values());
            // The next equal answer names the held call, which the page then answers with its text.
            const equal = native.invoke("list_items", {});
            if (c.held === null) {
                for (const id of handed.keys())
                    expect(shell().deliverReply({ reply: 1000 + id, sameAs: id })).toBe(false);
            } else {
                expect(shell().deliverReply({ reply: next, sameAs: c.held })).toBe(true);
                expect(await equal).toEqual([c.text]);
            }
        });
    }
});

describe("events and drags", () => {
    it("hands each subscriber the frozen payload, reports what fails and stops after the end", async () => {
        vi.useFakeTimers();
        const { native, shell } = scripted(() => "null");
        const seen: unknown[] = [];
        const end = await native.listen("marlinde://items-changed", (event) => seen.push(event));
        await native.listen("marlinde://items-changed", () => {
            throw new Error("handler failed");
        });
        await native.listen("marlinde://items-changed", (event) => seen.push(event.payload));

        shell().deliverEvent("marlinde://items-changed", '{"id":"item_1","assets":[]}');
        expect(seen).toEqual([
            { event: "marlinde://items-changed", payload: { id: "item_1", assets: [] } },
            { id: "item_1", assets: [] },
        ]);
        expect(Object.isFrozen((seen[1] as { assets: unknown[] }).assets)).toBe(true);
        expect(() => vi.runAllTimers()).toThrow("handler failed");

        end();
        shell().deliverEvent("marlinde://items-changed", "{not json");
        expect(() => vi.runAllTimers()).toThrow(SyntaxError);
        shell().deliverEvent("marlinde://sync-status-changed", "{}");
        expect(seen).toHaveLength(2);
    });

    it("gives every drag subscriber the paths of its own", async () => {
        const { native, shell } = scripted(() => "null");
        const paths: string[][] = [];
        const end = await native.onDragDrop((event) => paths.push(event.paths));
        await native.onDragDrop((event) => paths.push(event.paths));
        shell().deliverDrag("drop", ["/home/a b/x.png"]);
        end();
        shell().deliverDrag("leave", []);
        expect(paths).toEqual([["/home/a b/x.png"], ["/home/a b/x.png"], []]);
        expect(paths[0]).not.toBe(paths[1]);
    });
});
