#include "desktop_shell/page_bridge/page_bridge.hpp"

#include "core/json/json_text.hpp"

namespace marlinde::desktop_shell {

// Generated from the web build's output (cmake/embed_text.cmake).
extern const std::string_view kPageBridgeScriptText;

namespace {

// The compiled module defines `marlindeBridgeScript`; inside a function of its
// own that name stays out of the page's global object.
std::string installing(std::string_view install_call) {
    std::string script = "(() => {\n\"use strict\";\n";
    script += kPageBridgeScriptText;
    script += "\nmarlindeBridgeScript.";
    script += install_call;
    script += ";\n})();\n";
    return script;
}

}  // namespace

std::string webkit_page_bridge_script(std::string_view asset_url_prefix) {
    std::string call = "installWebKitBridge(";
    json::append_json_string(call, asset_url_prefix);
    return installing(call + ")");
}

std::string http_page_bridge_script() { return installing("installHttpBridge()"); }

}  // namespace marlinde::desktop_shell
