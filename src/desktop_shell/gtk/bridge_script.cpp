#include "desktop_shell/gtk/bridge_script.hpp"

#include "core/json/json_text.hpp"
#include "desktop_shell/app_config/app_config.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  const channel = handlers && handlers.marlinde;
  if (!channel || globalThis.marlindeNative) return;
  // A large answer arrives by script, beside the reply that names it; either
  // may come first.
  const delivered = new Map();
  const awaited = new Map();
  // The last answer handed over, which a later equal one names instead.
  let lastAnswer = null;
  // A large list arrives in parts, the last one saying how many there are.
  const parts = new Map();
  const lost = "the answer did not reach the page";
  const deliverReply = (handed) => {
    let reply = handed;
    if (reply.sameAs !== undefined) {
      reply = lastAnswer && lastAnswer.reply === reply.sameAs
        ? { reply: reply.reply, ok: true, value: lastAnswer.value }
        : { reply: reply.reply, ok: false, error: lost };
    }
    if (reply.ok) lastAnswer = reply; else parts.delete(reply.reply);
    const take = awaited.get(reply.reply);
    awaited.delete(reply.reply);
    if (take) take(reply); else delivered.set(reply.reply, reply);
  };
  const deliverPart = (handed) => {
    let held = parts.get(handed.reply);
    if (!held) { held = { count: 0, value: [] }; parts.set(handed.reply, held); }
    held.count += 1;
    for (const element of handed.part) held.value.push(element);
    if (handed.parts === undefined) return;
    parts.delete(handed.reply);
    deliverReply(held.count === handed.parts
      ? { reply: handed.reply, ok: true, value: held.value }
      : { reply: handed.reply, ok: false, error: lost });
  };
  const deferred = (id) => {
    const reply = delivered.get(id);
    delivered.delete(id);
    return reply || new Promise((resolve) => awaited.set(id, resolve));
  };
  const post = (message) =>
    channel.postMessage(message).then(async (replyText) => {
      let reply = JSON.parse(replyText);
      if (reply.deferred !== undefined) reply = await deferred(reply.deferred);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  const report = (failure) => setTimeout(() => { throw failure; }, 0);
  const eventHandlers = new Map();
  const dragHandlers = new Set();
  const deliverEvent = (event, payloadText) => {
    const set = eventHandlers.get(event);
    if (!set || set.size === 0) return;
    let payload;
    try { payload = JSON.parse(payloadText); } catch (failure) { report(failure); return; }
    for (const handler of [...set]) {
      try { handler({ event, payload }); } catch (failure) { report(failure); }
    }
  };
  const deliverDrag = (type, paths) => {
    for (const handler of [...dragHandlers]) {
      try { handler({ type, paths: [...paths] }); } catch (failure) { report(failure); }
    }
  };
  Object.defineProperty(globalThis, "__marlindeShell", {
    value: Object.freeze({ deliverEvent, deliverDrag, deliverReply, deliverPart }),
    writable: false, configurable: false, enumerable: false,
  });
  // Messages are lists of texts; a command's arguments go as the JSON text the
  // command reads.
  const windowOperation = (action) => post(["window", String(action)]).then(() => undefined);
  const native = {
    invoke: (name, args) => post(["invoke", String(name), JSON.stringify(args === undefined ? {} : args)]),
    listen: async (event, handler) => {
      const name = String(event);
      let set = eventHandlers.get(name);
      if (!set) { set = new Set(); eventHandlers.set(name, set); }
      const entry = (e) => handler(e);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    window: Object.freeze({
      startDragging: () => windowOperation("startDragging"),
      minimize: () => windowOperation("minimize"),
      toggleMaximize: () => windowOperation("toggleMaximize"),
      close: () => windowOperation("close"),
    }),
    readClipboardImage: () => post(["readClipboardImage"]),
    onDragDrop: async (handler) => {
      const entry = (e) => handler(e);
      dragHandlers.add(entry);
      return () => { dragHandlers.delete(entry); };
    },
    assetUrlPrefix: ASSET_URL_PREFIX,
  };
  Object.defineProperty(globalThis, "marlindeNative", {
    value: Object.freeze(native), writable: false, configurable: false, enumerable: true,
  });
})();
)JS";

}  // namespace

std::string bridge_user_script() {
    std::string script(kScript);
    std::string prefix;
    json::append_json_string(prefix, kAssetUrlPrefix);
    const std::string_view placeholder = "ASSET_URL_PREFIX";
    script.replace(script.find(placeholder), placeholder.size(), prefix);
    return script;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
    std::string script = "globalThis.__marlindeShell && globalThis.__marlindeShell.deliverEvent(";
    json::append_json_string(script, event);
    script += ',';
    json::append_json_string(script, payload_json);
    script += ");";
    return script;
}

std::string drag_delivery_script(std::string_view type, const std::vector<std::string>& paths) {
    std::string script = "globalThis.__marlindeShell && globalThis.__marlindeShell.deliverDrag(";
    json::append_json_string(script, type);
    script += ",";
    json::append_json_array(script, paths,
                            [](const std::string& path, std::string& out) { json::append_json_string(out, path); });
    script += ");";
    return script;
}

}  // namespace marlinde::desktop_shell::gtk
