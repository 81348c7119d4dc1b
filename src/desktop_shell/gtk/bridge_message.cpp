/*
 * Turns the texts of a page's message into a typed request, and builds the JSON replies and
 * scripts that carry an answer back. Small answers are wrapped as a reply; large ones that qualify
 * become scripts under an id, whole, in parts or as a reference to an earlier answer, with a
 * deferred reply naming the same id. Everything here works on text and keeps no state between
 * calls.
 */
#include "desktop_shell/gtk/bridge_message.hpp"

#include "core/json/json_syntax.hpp"
#include "core/json/json_text.hpp"

namespace marlinde::desktop_shell::gtk {

namespace {

Error malformed(std::string cause) { return Error("malformed bridge message", Error(std::move(cause))); }

}  // namespace

// The number of parts is checked before any is indexed. The operation is a reference into the
// list, so only the parts after it are moved out.
Result<BridgeRequest> parse_bridge_message(std::vector<std::string> parts) {
    if (parts.empty()) return malformed("the message has no operation");
    const std::string& operation = parts[0];
    if (operation == "invoke") {
        if (parts.size() != 3) return malformed("an invoke message has a command name and its arguments");
        return BridgeRequest{InvokeRequest{std::move(parts[1]), std::move(parts[2])}};
    }
    if (operation == "window") {
        if (parts.size() != 2) return malformed("a window message has one action");
        const std::string& name = parts[1];
        if (name == "startDragging") return BridgeRequest{WindowRequest{WindowAction::StartDragging}};
        if (name == "minimize") return BridgeRequest{WindowRequest{WindowAction::Minimize}};
        if (name == "toggleMaximize") return BridgeRequest{WindowRequest{WindowAction::ToggleMaximize}};
        if (name == "close") return BridgeRequest{WindowRequest{WindowAction::Close}};
        return malformed("unknown window action " + name);
    }
    // With extra parts this operation falls through and is reported as unknown.
    if (operation == "readClipboardImage" && parts.size() == 1) return BridgeRequest{ClipboardImageRequest{}};
    return malformed("unknown operation " + operation);
}

std::string bridge_success_reply(std::string value_json) {
    // In place: a list of thousands of items is megabytes.
    value_json.insert(0, "{\"ok\":true,\"value\":");
    value_json += '}';
    return value_json;
}

bool delivered_by_script(std::string_view value_json) {
    // The size is tested first, so a short answer is not scanned for the member.
    return value_json.size() >= kScriptDeliveryThreshold && json::json_text_has_member(value_json, "__proto__") == false;
}

std::string reply_delivery_script(std::uint64_t id, std::string value_json) {
    // In place, as the success reply is.
    value_json.insert(0, "__marlindeShell.deliverReply({\"reply\":" + std::to_string(id) + ",\"ok\":true,\"value\":");
    value_json += "});";
    return value_json;
}

// One scan that tracks nesting depth and skips strings, so commas and brackets inside either do
// not cut. With a part size of 2, [1,22,3] gives "1,22" and "3": the first comma comes after one
// byte, too early, the second after four. An empty array gives one empty part. The parts are views
// into the text, which must outlive them.
std::optional<std::vector<std::string_view>> array_parts(std::string_view json, std::size_t part_size) {
    if (json.size() < 2 || json.front() != '[') return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 1;
    std::size_t depth = 0;
    for (std::size_t at = 1; at < json.size(); ++at) {
        switch (json[at]) {
            case '"':
                // On to the closing quote, past escaped characters.
                for (++at; at < json.size() && json[at] != '"'; ++at)
                    if (json[at] == '\\') ++at;
                // The text ended inside a string.
                if (at >= json.size()) return std::nullopt;
                break;
            case '[':
            case '{': ++depth; break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                    break;
                }
                // The outermost bracket must be the last byte; even white space after it makes the
                // answer go whole.
                if (json[at] != ']' || at + 1 != json.size()) return std::nullopt;
                parts.push_back(json.substr(start, at - start));
                return parts;
            case ',':
                // A lower bound, not a limit: an element larger than the part size stays in one
                // piece.
                if (depth == 0 && at - start >= part_size) {
                    parts.push_back(json.substr(start, at - start));
                    start = at + 1;
                }
                break;
            default: break;
        }
    }
    return std::nullopt;
}

// Appends to the caller's buffer so that one allocation can serve every part. The count is given
// for the last part alone.
void append_part_script(std::string& out, std::uint64_t id, std::string_view elements,
                        std::optional<std::size_t> count) {
    out += "__marlindeShell.deliverPart({\"reply\":";
    out += std::to_string(id);
    out += ",\"part\":[";
    out += elements;
    out += ']';
    if (count) {
        out += ",\"parts\":";
        out += std::to_string(*count);
    }
    out += "});";
}

std::string reply_failure_script(std::uint64_t id, std::string_view error_text) {
    std::string script = "__marlindeShell.deliverReply({\"reply\":" + std::to_string(id) + ",\"ok\":false,\"error\":";
    // Quotes and escapes the text, so that an error message holding quotes stays one string in the
    // script.
    json::append_json_string(script, error_text);
    script += "});";
    return script;
}

std::string reply_same_as_script(std::uint64_t id, std::uint64_t same_as) {
    return "__marlindeShell.deliverReply({\"reply\":" + std::to_string(id) + ",\"sameAs\":" + std::to_string(same_as) +
           "});";
}

// Has no "ok" member: the outcome comes with the script of the same id.
std::string bridge_deferred_reply(std::uint64_t id) { return "{\"deferred\":" + std::to_string(id) + "}"; }

std::string bridge_failure_reply(std::string_view error_text) {
    std::string out = "{\"ok\":false,\"error\":";
    json::append_json_string(out, error_text);
    out += '}';
    return out;
}

}  // namespace marlinde::desktop_shell::gtk
