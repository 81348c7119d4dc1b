#pragma once
// The scripts the shell runs in its pages: the user script every page of ours
// gets before its own scripts run (the page's side of the bridge over the
// script message handler "marlinde", desktop_shell/page_bridge), and the
// scripts through which the native side hands change events and file drags
// to it.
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
