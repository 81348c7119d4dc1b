#pragma once
// The page-side bridge of the UI test host: `globalThis.marlindeNative` with
// the shape of web/src/bridge/native.ts, built on fetch('/invoke') and
// EventSource('/events'). Served as /__ui_host/bridge.js.
#include <string_view>

namespace marlinde::ui_host {

std::string_view bridge_script();

}  // namespace marlinde::ui_host
