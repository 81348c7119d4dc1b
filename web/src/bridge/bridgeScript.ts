// The host's side of `marlindeNative` (./native.ts) inside the page: the one
// script that both hosts run before the page's own, compiled on its own by the
// web build (vite.bridge.config.ts) and embedded into the desktop program and
// the UI test host. The hosts differ only in the transport they install it
// with:
//   - installWebKitBridge: the desktop program's WebKit script message handler
//     "marlinde", which answers each message with a reply text; the native side
//     hands large answers, events and file drags to the page by evaluating
//     scripts that call `globalThis.__marlindeShell`;
//   - installHttpBridge: the UI test host's routes on the page's own origin
//     (POST /invoke and /window, GET /clipboard, the event stream /events).
// Nothing of the page imports this file: it only ever runs as that script.
//
// A message is a list of texts, the operation first (the native side reads it
// as src/desktop_shell/gtk/bridge_message.hpp says):
//   ["invoke", <command name>, <arguments as JSON text>]
//   ["window", "startDragging" | "minimize" | "toggleMaximize" | "close"]
//   ["readClipboardImage"]
// A reply is JSON text: {"ok":true,"value":...}, {"ok":false,"error":"..."},
// or {"deferred":<id>} for an answer handed over by script under that id,
// before or after the reply.
//
// Every answer and event payload is deeply frozen: one value may reach several
// callers (equal large answers share the value the page holds), so none of
// them can change what the others, or later answers, see.

import type { ClipboardImage, DragDropEvent, MarlindeNative, NativeEvent } from "./native";

export type BridgeMessage = readonly string[];

/** A large answer handed over by script, whole or as the name of the one the page holds. */
export type HandedReply =
    | { reply: number; ok: true; value: unknown }
    | { reply: number; ok: false; error: string }
    | { reply: number; sameAs: number };

/** A part of a large list; the last one carries the number of parts. */
export interface HandedPart {
    reply: number;
    part: unknown[];
    parts?: number;
}

/** What the native side hands the page besides replies. */
export interface BridgeDeliveries {
    /** True when the page now holds the answer (the native side forgets it otherwise). */
    deliverReply(handed: HandedReply): boolean;
    deliverPart(handed: HandedPart): boolean;
    deliverEvent(event: string, payloadText: string): void;
    deliverDrag(type: string, paths: readonly string[]): void;
}

/** The seam between the bridge and its host. */
export interface BridgeTransport {
    /** Sends one message; resolves with the reply's text, rejects with a failure of the road itself. */
    send(message: BridgeMessage): Promise<string>;
    /** Starts the host's deliveries; resolves once none sent after it can be missed. */
    connect(deliveries: BridgeDeliveries): Promise<void>;
    /** Asks for the deliveries of one event, where the host sends only those asked for. */
    follow?(event: string): void;
    assetUrlPrefix: string;
}

export const ANSWER_LOST = "the answer did not reach the page";

type Outcome = { ok: true; value: unknown } | { ok: false; error: string };

function failureText(failure: unknown): string {
    if (typeof failure === "string") return failure;
    if (failure instanceof Error) return failure.message;
    return String(failure);
}

/** Freezes a parsed JSON value and everything in it. */
export function deepFreeze<T>(value: T): T {
    const pending: unknown[] = [value];
    while (pending.length > 0) {
        const next = pending.pop();
        if (typeof next !== "object" || next === null || Object.isFrozen(next)) continue;
        Object.freeze(next);
        if (Array.isArray(next)) {
            for (const element of next) if (typeof element === "object" && element !== null) pending.push(element);
        } else {
            for (const member of Object.values(next))
                if (typeof member === "object" && member !== null) pending.push(member);
        }
    }
    return value;
}

// A thrown failure would end the delivery that met it; reported on its own, it
// reaches the page's global error capture and the other handlers still run.
function report(failure: unknown): void {
    setTimeout(() => {
        throw failure;
    }, 0);
}

/** Builds `marlindeNative` over a transport. */
export function createBridge(transport: BridgeTransport): { native: MarlindeNative; deliveries: BridgeDeliveries } {
    // A large answer and the reply that names it arrive in either order.
    const settled = new Map<number, Outcome>();
    const awaited = new Map<number, (outcome: Outcome) => void>();
    const parts = new Map<number, { count: number; value: unknown[] }>();
    // The last large answer the page took, which a later equal one names. It
    // mirrors what the native side holds (held_answer.hpp): a hand-over the
    // page cannot take drops it on both sides; a failure handed over later,
    // for a delivery whose script did not run, drops it only when that
    // delivery came after it, as the native side then holds nothing either.
    let held: { reply: number; value: unknown } | null = null;

    const settle = (reply: number, outcome: Outcome): boolean => {
        const take = awaited.get(reply);
        awaited.delete(reply);
        if (take) take(outcome);
        else settled.set(reply, outcome);
        return outcome.ok;
    };
    const handOver = (reply: number, outcome: Outcome): boolean => {
        held = outcome.ok ? { reply, value: outcome.value } : null;
        return settle(reply, outcome);
    };
    const deliverReply = (handed: HandedReply): boolean => {
        if ("sameAs" in handed)
            return handOver(
                handed.reply,
                held?.reply === handed.sameAs ? { ok: true, value: held.value } : { ok: false, error: ANSWER_LOST },
            );
        if (handed.ok) return handOver(handed.reply, { ok: true, value: deepFreeze(handed.value) });
        parts.delete(handed.reply);
        if (held !== null && held.reply <= handed.reply) held = null;
        return settle(handed.reply, { ok: false, error: handed.error });
    };
    const deliverPart = (handed: HandedPart): boolean => {
        let taken = parts.get(handed.reply);
        if (!taken) {
            taken = { count: 0, value: [] };
            parts.set(handed.reply, taken);
        }
        taken.count += 1;
        for (const element of handed.part) taken.value.push(element);
        if (handed.parts === undefined) return true;
        parts.delete(handed.reply);
        return handOver(
            handed.reply,
            taken.count === handed.parts
                ? { ok: true, value: deepFreeze(taken.value) }
                : { ok: false, error: ANSWER_LOST },
        );
    };
    const handedOver = (reply: number): Promise<Outcome> | Outcome => {
        const outcome = settled.get(reply);
        settled.delete(reply);
        return outcome ?? new Promise((resolve) => awaited.set(reply, resolve));
    };

    const readReply = async (text: string): Promise<unknown> => {
        let reply: unknown;
        try {
            reply = JSON.parse(text);
        } catch (failure) {
            throw `the answer could not be read: ${failureText(failure)}`;
        }
        const fields = (typeof reply === "object" && reply !== null ? reply : {}) as Record<string, unknown>;
        let outcome: Outcome;
        if (typeof fields.deferred === "number") outcome = await handedOver(fields.deferred);
        else if (fields.ok === true && "value" in fields) outcome = { ok: true, value: deepFreeze(fields.value) };
        else if (fields.ok === false) outcome = { ok: false, error: failureText(fields.error) };
        else throw "the answer could not be read: it is no reply";
        if (outcome.ok) return outcome.value;
        throw outcome.error;
    };
    const post = (message: BridgeMessage): Promise<unknown> =>
        transport.send(message).then(readReply, (failure: unknown) => {
            throw failureText(failure);
        });

    const eventHandlers = new Map<string, Set<(event: NativeEvent) => void>>();
    const dragHandlers = new Set<(event: DragDropEvent) => void>();
    const deliveries: BridgeDeliveries = {
        deliverReply,
        deliverPart,
        deliverEvent: (event, payloadText) => {
            const handlers = eventHandlers.get(event);
            if (!handlers || handlers.size === 0) return;
            let payload: unknown;
            try {
                payload = deepFreeze(JSON.parse(payloadText));
            } catch (failure) {
                report(failure);
                return;
            }
            for (const handler of [...handlers]) {
                try {
                    handler({ event, payload });
                } catch (failure) {
                    report(failure);
                }
            }
        },
        deliverDrag: (type, paths) => {
            for (const handler of [...dragHandlers]) {
                try {
                    handler({ type: type as DragDropEvent["type"], paths: [...paths] });
                } catch (failure) {
                    report(failure);
                }
            }
        },
    };
    const connected = transport.connect(deliveries);

    const windowOperation = (action: string) => () => post(["window", action]).then(() => undefined);
    const native: MarlindeNative = {
        invoke: (name, args) => post(["invoke", String(name), JSON.stringify(args === undefined ? {} : args)]),
        listen: async (event, handler) => {
            await connected;
            const name = String(event);
            transport.follow?.(name);
            let handlers = eventHandlers.get(name);
            if (!handlers) {
                handlers = new Set();
                eventHandlers.set(name, handlers);
            }
            // An entry of its own, so that the same handler twice is two subscriptions.
            const entry = (e: NativeEvent) => handler(e);
            handlers.add(entry);
            return () => {
                handlers.delete(entry);
            };
        },
        window: Object.freeze({
            startDragging: windowOperation("startDragging"),
            minimize: windowOperation("minimize"),
            toggleMaximize: windowOperation("toggleMaximize"),
            close: windowOperation("close"),
        }),
        readClipboardImage: () => post(["readClipboardImage"]) as Promise<ClipboardImage>,
        onDragDrop: async (handler) => {
            await connected;
            const entry = (e: DragDropEvent) => handler(e);
            dragHandlers.add(entry);
            return () => {
                dragHandlers.delete(entry);
            };
        },
        assetUrlPrefix: transport.assetUrlPrefix,
    };
    return { native: Object.freeze(native), deliveries };
}

function install(transport: BridgeTransport): void {
    if (globalThis.marlindeNative) return;
    const { native } = createBridge(transport);
    Object.defineProperty(globalThis, "marlindeNative", {
        value: native,
        writable: false,
        configurable: false,
        enumerable: true,
    });
}

interface WebKitChannel {
    postMessage(message: BridgeMessage): Promise<string>;
}

/** The desktop program's transport: WebKit's script message handler "marlinde". */
export function webKitTransport(channel: WebKitChannel, assetUrlPrefix: string): BridgeTransport {
    return {
        send: (message) => channel.postMessage(message),
        connect: async (deliveries) => {
            const { deliverReply, deliverPart, deliverEvent, deliverDrag } = deliveries;
            Object.defineProperty(globalThis, "__marlindeShell", {
                value: Object.freeze({ deliverReply, deliverPart, deliverEvent, deliverDrag }),
                writable: false,
                configurable: false,
                enumerable: false,
            });
        },
        assetUrlPrefix,
    };
}

export function installWebKitBridge(assetUrlPrefix: string): void {
    const handlers = (globalThis as { webkit?: { messageHandlers?: Record<string, WebKitChannel> } }).webkit
        ?.messageHandlers;
    const channel = handlers?.marlinde;
    if (!channel) return;
    install(webKitTransport(channel, assetUrlPrefix));
}

const DRAG_DROP_EVENT = "marlinde-ui-host://drag-drop";

/** The UI test host's transport: its routes on the page's own origin. */
export function httpTransport(): BridgeTransport {
    // Names this load of the page in the host's log of calls, so that a test
    // can tell a reloaded page's calls from those its previous load still had
    // in flight (the calls travel on parallel connections, in no fixed order).
    const pageLoad = Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);
    const windowLabel = () => (location.hash.startsWith("#/quick-capture") ? "quick-capture" : "main");
    const refused = async (path: string, response: Response) =>
        `UI test host refused ${path}: ${response.status} ${await response.text()}`;
    const routed = async (message: BridgeMessage): Promise<string> => {
        const [operation, name = "", args = "{}"] = message;
        if (operation === "invoke") {
            const body = `{"name":${JSON.stringify(name)},"args":${args},"window":${JSON.stringify(windowLabel())},"page":${JSON.stringify(pageLoad)}}`;
            const response = await fetch("/invoke", {
                method: "POST",
                headers: { "Content-Type": "application/json" },
                body,
            });
            if (!response.ok) throw await refused("/invoke", response);
            // Read through a blob: Chromium then takes the body in away from the
            // page's main thread, where text() reads it chunk by chunk between the
            // page's own work (lists of 10,000 items are megabytes; this way each
            // arrives in about half the time).
            return (await response.blob()).text();
        }
        if (operation === "window") {
            const response = await fetch("/window", {
                method: "POST",
                headers: { "Content-Type": "application/json" },
                body: JSON.stringify({ operation: name, window: windowLabel() }),
            });
            if (!response.ok) throw await refused("/window", response);
            return '{"ok":true,"value":null}';
        }
        if (operation === "readClipboardImage") {
            const response = await fetch("/clipboard");
            const text = await response.text();
            return response.ok ? `{"ok":true,"value":${text}}` : JSON.stringify({ ok: false, error: text });
        }
        throw `UI test host: no route for ${String(operation)}`;
    };
    let source: EventSource | null = null;
    const followed = new Set<string>();
    let deliveries: BridgeDeliveries | null = null;
    return {
        send: routed,
        connect: (given) =>
            new Promise((resolve) => {
                deliveries = given;
                source = new EventSource("/events");
                source.addEventListener("open", () => resolve(), { once: true });
                source.addEventListener("error", () => resolve(), { once: true });
                source.addEventListener(DRAG_DROP_EVENT, (message) => {
                    const drag = JSON.parse(message.data) as DragDropEvent;
                    given.deliverDrag(drag.type, drag.paths);
                });
            }),
        // The stream names each event, and a page hears only the names it listens for.
        follow: (event) => {
            if (source === null || followed.has(event)) return;
            followed.add(event);
            source.addEventListener(event, (message) => deliveries?.deliverEvent(event, message.data));
        },
        assetUrlPrefix: location.origin + "/asset",
    };
}

export function installHttpBridge(): void {
    install(httpTransport());
}
