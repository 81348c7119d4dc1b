/*
 * Holds the JavaScript that lets the page reach the host over plain HTTP instead of a native
 * bridge. Commands and window operations go out as POST requests with JSON bodies, while events
 * come back on one EventSource opened as soon as the script runs. That stream feeds one set of
 * handlers per event name, plus a separate set for drag and drop. Registering a handler of either
 * kind first waits for the stream's first open or error.
 */
#include "ui_host/bridge_script.hpp"

namespace marlinde::ui_host {

// The view points into a literal with static storage, so it stays valid after the call and needs
// no copy.
std::string_view bridge_script() {
    // An answer {"ok":true,"value":5} resolves invoke to 5; with ok false it throws the error
    // member, while a refused HTTP request throws a text with the path and status. Each delivery
    // loops over a copy of the handler set, so a handler may unsubscribe itself meanwhile. The
    // window label is read from the hash at each call, so it follows navigation within the page.
    static constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  // Names this load of the page in the host's log of calls, so that a test
  // can tell a reloaded page's calls from those its previous load still had
  // in flight (the calls travel on parallel connections, in no fixed order).
  const pageLoad = Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);
  const windowLabel = () => (location.hash.startsWith("#/quick-capture") ? "quick-capture" : "main");
  const post = async (path, body) => {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw "UI test host refused " + path + ": " + response.status;
    // Read through a blob: Chromium then takes the body in away from the
    // page's main thread, where json() and text() read it chunk by chunk
    // between the page's own work (lists of 10,000 items are megabytes; this
    // way each arrives in about half the time).
    return JSON.parse(await (await response.blob()).text());
  };
  const handlers = new Map();
  const dropHandlers = new Set();
  const source = new EventSource("/events");
  // Subscriptions resolve once the stream is open, so no event after them is missed.
  const opened = new Promise((resolve) => {
    source.addEventListener("open", resolve, { once: true });
    source.addEventListener("error", resolve, { once: true });
  });
  const subscribe = (name) => {
    if (handlers.has(name)) return handlers.get(name);
    const set = new Set();
    handlers.set(name, set);
    source.addEventListener(name, (message) => {
      let payload = null;
      try { payload = JSON.parse(message.data); } catch (error) { payload = message.data; }
      for (const handler of [...set]) handler({ event: name, payload });
    });
    return set;
  };
  source.addEventListener("marlinde-ui-host://drag-drop", (message) => {
    const event = JSON.parse(message.data);
    for (const handler of [...dropHandlers]) handler(event);
  });
  const windowOperation = (operation) => async () => {
    await post("/window", { operation, window: windowLabel() });
  };
  globalThis.marlindeNative = {
    assetUrlPrefix: location.origin + "/asset",
    invoke: async (name, args) => {
      const answer = await post("/invoke", {
        name,
        args: args === undefined ? {} : args,
        window: windowLabel(),
        page: pageLoad,
      });
      if (answer.ok) return answer.value;
      throw answer.error;
    },
    listen: async (event, handler) => {
      await opened;
      const set = subscribe(event);
      set.add(handler);
      return () => set.delete(handler);
    },
    window: {
      startDragging: windowOperation("startDragging"),
      minimize: windowOperation("minimize"),
      toggleMaximize: windowOperation("toggleMaximize"),
      close: windowOperation("close"),
    },
    readClipboardImage: async () => {
      const response = await fetch("/clipboard");
      if (!response.ok) throw await response.text();
      return response.json();
    },
    onDragDrop: async (handler) => {
      await opened;
      dropHandlers.add(handler);
      return () => dropHandlers.delete(handler);
    },
  };
})();
)JS";
    return kScript;
}

}  // namespace marlinde::ui_host
