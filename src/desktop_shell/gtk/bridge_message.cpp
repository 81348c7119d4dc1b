#include "desktop_shell/gtk/bridge_message.hpp"

#include "core/json/json_text.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

Error malformed(std::string cause) { return Error("malformed bridge message", Error(std::move(cause))); }

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<BridgeRequest> parse_bridge_message(std::string_view text) {
    auto parsed = json::parse_json(text);
    if (!parsed) return malformed(parsed.error().joined());
    const nlohmann::json& message = *parsed;
    if (!message.is_object()) return malformed("the message is not an object");
    const auto* op = member(message, "op");
    if (!op || !op->is_string()) return malformed("the message has no operation");
    const std::string& operation = op->get_ref<const std::string&>();

    if (operation == "invoke") {
        const auto* name = member(message, "name");
        if (!name || !name->is_string()) return malformed("the invoke message has no command name");
        const auto* args = member(message, "args");
        return BridgeRequest{InvokeRequest{name->get<std::string>(), args ? json::to_compact_json(*args) : "{}"}};
    }
    if (operation == "window") {
        const auto* action = member(message, "action");
        if (!action || !action->is_string()) return malformed("the window message has no action");
        const std::string& name = action->get_ref<const std::string&>();
        if (name == "startDragging") return BridgeRequest{WindowRequest{WindowAction::StartDragging}};
        if (name == "minimize") return BridgeRequest{WindowRequest{WindowAction::Minimize}};
        if (name == "toggleMaximize") return BridgeRequest{WindowRequest{WindowAction::ToggleMaximize}};
        if (name == "close") return BridgeRequest{WindowRequest{WindowAction::Close}};
        return malformed("unknown window action " + name);
    }
    if (operation == "readClipboardImage") return BridgeRequest{ClipboardImageRequest{}};
    return malformed("unknown operation " + operation);
}

std::string bridge_success_reply(std::string_view value_json) {
    std::string out = "{\"ok\":true,\"value\":";
    out += value_json;
    out += '}';
    return out;
}

std::string bridge_failure_reply(std::string_view error_text) {
    std::string out = "{\"ok\":false,\"error\":";
    json::append_json_string(out, error_text);
    out += '}';
    return out;
}

}  // namespace marlinde::desktop_shell::gtk
