#pragma once
// The user script every page of ours gets before its own scripts run: it
// defines `globalThis.marlindeNative` over the script message handler
// "marlinde" (a message is a JSON text; the reply a JSON text
// {"ok":true,"value":...} or {"ok":false,"error":"..."}, or for a large answer
// {"deferred":<id>} naming the answer delivered just before), and the hidden
// entry points through which the native side delivers change events, file
// drags and large answers to the page.
#include <string>
#include <string_view>
#include <vector>

namespace marlinde::desktop_shell::gtk {

inline constexpr std::string_view kBridgeHandlerName = "marlinde";

std::string bridge_user_script();

// Script texts that hand an event or a drag to the page's subscribers; the
// payload is JSON text, passed as a string and parsed in the page.
std::string event_delivery_script(std::string_view event, std::string_view payload_json);
std::string drag_delivery_script(std::string_view type, const std::vector<std::string>& paths);

}  // namespace marlinde::desktop_shell::gtk
