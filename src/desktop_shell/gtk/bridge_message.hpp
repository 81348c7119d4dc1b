#pragma once
// What a page may send over the bridge, read from the message's JSON text,
// and the reply texts. No toolkit code: the message handler decodes with
// this and acts.
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"

namespace marlinde::desktop_shell::gtk {

struct InvokeRequest {
    std::string name;
    std::string args_json;  // the argument value as compact JSON text
};

enum class WindowAction { StartDragging, Minimize, ToggleMaximize, Close };

struct WindowRequest {
    WindowAction action;
};

struct ClipboardImageRequest {};

using BridgeRequest = std::variant<InvokeRequest, WindowRequest, ClipboardImageRequest>;

// Fails with "malformed bridge message" (and what is wrong as the cause).
Result<BridgeRequest> parse_bridge_message(std::string_view text);

// {"ok":true,"value":<value_json>}; the value is JSON text already.
std::string bridge_success_reply(std::string_view value_json);
// {"ok":false,"error":"<text>"}
std::string bridge_failure_reply(std::string_view error_text);

// The refusal of a message from a page that is not ours.
inline constexpr std::string_view kForeignPageRefusal = "bridge message refused: the page is not Marlinde's";

}  // namespace marlinde::desktop_shell::gtk
