/*
 * Builds script text without running it. Both delivery functions write a call on
 * globalThis.__marlindeShell whose arguments are escaped as JSON literals, so a quote in an event
 * or path cannot end its string early.
 */
#include "desktop_shell/gtk/bridge_script.hpp"

#include "core/json/json_text.hpp"
#include "desktop_shell/app_config/app_config.hpp"
#include "desktop_shell/page_bridge/page_bridge.hpp"

namespace marlinde::desktop_shell::gtk {

std::string bridge_user_script() { return webkit_page_bridge_script(kAssetUrlPrefix); }

std::string event_delivery_script(std::string_view event, std::string_view payload_json) {
    // The && makes the script do nothing, instead of throwing, in a document without the bridge
    // object.
    std::string script = "globalThis.__marlindeShell && globalThis.__marlindeShell.deliverEvent(";
    json::append_json_string(script, event);
    script += ',';
    // The payload is escaped once more: {"a":1} arrives as the string "{\"a\":1}".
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
