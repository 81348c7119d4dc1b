/*
 * Decides from its text alone whether a name may stand in a backup archive, and renders names for
 * messages. A name that is_safe refuses passes through shown_entry_name on its way into the error,
 * so control characters and broken UTF-8 reach the message as escapes.
 */
#include "backup/entry_path.hpp"

#include <fmt/format.h>

#include "core/json/utf8.hpp"

namespace marlinde::backup {
namespace {

bool is_safe(std::string_view name) {
    if (name.empty()) return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/') return false;
    if (starts_with_drive_designator(name)) return false;
    // A directory entry ends with "/": its last, empty part is no component.
    std::string_view parts = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
    // The bound is "<=" so that an empty last part is seen: "a//" is cut to "a/", whose second
    // round starts at 2, the size, finds "" and refuses.
    for (std::size_t at = 0; at <= parts.size();) {
        std::size_t end = parts.find('/', at);
        if (end == std::string_view::npos) end = parts.size();
        std::string_view part = parts.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

bool starts_with_drive_designator(std::string_view name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return name.size() >= 2 && letter(name[0]) && name[1] == ':';
}

Result<void> check_backup_entry_path(std::string_view name) {
    if (!is_safe(name))
        return Error(fmt::format("backup archive contains unsafe entry path: {}", shown_entry_name(name)));
    return ok();
}

std::string shown_entry_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    auto escape_bytes = [&](std::string_view bytes) {
        for (unsigned char byte : bytes) out += fmt::format("\\x{:02x}", byte);
    };
    for (std::size_t at = 0; at < name.size();) {
        auto step = json::utf8_step(name, at);
        std::string_view sequence = name.substr(at, step.length);
        at += step.length;
        auto first = static_cast<unsigned char>(sequence[0]);
        if (!step.valid || first < 0x20 || first == 0x7f) {
            escape_bytes(sequence);
        } else if (first == '\\') {
            // Doubled, so that a name holding the text "\x41" differs from an escaped byte.
            out += "\\\\";
        } else if (first == 0xc2 && static_cast<unsigned char>(sequence[1]) < 0xa0) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(sequence[1]));
        } else {
            out += sequence;
        }
    }
    return out;
}

}  // namespace marlinde::backup
