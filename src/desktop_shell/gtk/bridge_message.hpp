#pragma once
// What a page may send over the bridge and the reply texts. No toolkit code:
// the message handler hands over the message's parts and acts on the result.
//
// A message is an array of texts, the operation first:
//   ["invoke", <command name>, <arguments as JSON text>]
//   ["window", "startDragging" | "minimize" | "toggleMaximize" | "close"]
//   ["readClipboardImage"]
// The arguments go to the command handler as the page wrote them: the bridge
// neither parses nor rewrites them, so a large argument is read once, where
// the command reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace marlinde::desktop_shell::gtk {

struct InvokeRequest {
    std::string name;
    std::string args_json;
};

enum class WindowAction { StartDragging, Minimize, ToggleMaximize, Close };

struct WindowRequest {
    WindowAction action;
};

struct ClipboardImageRequest {};

using BridgeRequest = std::variant<InvokeRequest, WindowRequest, ClipboardImageRequest>;

// Fails with "malformed bridge message" (and what is wrong as the cause).
Result<BridgeRequest> parse_bridge_message(std::vector<std::string> parts);

// {"ok":true,"value":<value_json>}; the value is JSON text already.
std::string bridge_success_reply(std::string value_json);
// {"ok":false,"error":"<text>"}
std::string bridge_failure_reply(std::string_view error_text);

// A large answer reaches the page as a script that hands it to the bridge
// script under `id`, and the reply only names it: {"deferred":<id>}; the page
// takes the two in either order. WebKit turns a reply into a script value by
// copying the text three times on each side, a script's text once, and the
// page reads a script's object literal without making a string of it first
// (tens of milliseconds for a list of 10,000 items). Only for JSON text with no
// member named "__proto__" at any depth (escapes decoded): in a script that
// name sets the object's prototype, and text that is no JSON is no script of
// ours to run.
inline constexpr std::size_t kScriptDeliveryThreshold = 256 * 1024;
bool delivered_by_script(std::string_view value_json);
// __marlindeShell.deliverReply({"reply":<id>,"ok":true,"value":<value_json>});
std::string reply_delivery_script(std::uint64_t id, std::string value_json);
// A large array goes in parts of about this size instead, each a script of
// its own: the copies each part takes on either side reuse the memory the one
// before it freed (fresh memory is what costs: on a virtual machine each page
// of it faults for many microseconds), and the page takes in one part while
// the next is on its way.
inline constexpr std::size_t kScriptPartSize = 256 * 1024;
// The text between the brackets of the JSON array `value_json`, cut after a
// top-level element wherever a part has reached `part_size` bytes (the commas
// between parts dropped); nothing when the text is no array whose brackets
// and quotes close, which then goes whole.
std::optional<std::vector<std::string_view>> array_parts(std::string_view value_json, std::size_t part_size);
// Appends __marlindeShell.deliverPart({"reply":<id>,"part":[<elements>]}); and,
// for the last part, with "parts":<count> after the elements; the page hands
// the joined list over once it holds `count` parts.
void append_part_script(std::string& out, std::uint64_t id, std::string_view elements,
                        std::optional<std::size_t> count);
// __marlindeShell.deliverReply({"reply":<id>,"ok":false,"error":"<text>"});
std::string reply_failure_script(std::uint64_t id, std::string_view error_text);
// The page keeps the last answer it took by script; an answer equal to it byte
// for byte goes as __marlindeShell.deliverReply({"reply":<id>,"sameAs":<earlier id>});
// and the page answers the same value (a refresh lists the inbox twice:
// megabytes at 10,000 items). HeldAnswer decides when.
std::string reply_same_as_script(std::uint64_t id, std::uint64_t same_as);
std::string bridge_deferred_reply(std::uint64_t id);

// The refusal of a message from a page that is not ours.
inline constexpr std::string_view kForeignPageRefusal = "bridge message refused: the page is not Marlinde's";

}  // namespace marlinde::desktop_shell::gtk
