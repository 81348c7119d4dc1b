#pragma once
// The page's side of the bridge: web/src/bridge/bridgeScript.ts as the web
// build compiled it, embedded. The desktop program and the UI test host run the
// same text and differ only in the transport they install it with.
#include <string>
#include <string_view>

namespace marlinde::desktop_shell {

// A script that defines `globalThis.marlindeNative` over WebKit's script
// message handler "marlinde", attachments served under `asset_url_prefix`.
std::string webkit_page_bridge_script(std::string_view asset_url_prefix);

// The same over HTTP to the routes of the page's own origin (the UI test host's).
std::string http_page_bridge_script();

}  // namespace marlinde::desktop_shell
