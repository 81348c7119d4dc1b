#include "backup/entry_path.hpp"

#include <fmt/format.h>

namespace marlinde::backup {
namespace {

bool is_safe(std::string_view name) {
    if (name.empty()) return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/') return false;
    if (starts_with_drive_designator(name)) return false;
    if (name == "." || name.starts_with("./")) return false;
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(at, end - at) == "..") return false;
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
    if (!is_safe(name)) return Error(fmt::format("backup archive contains unsafe entry path: {}", name));
    return ok();
}

}  // namespace marlinde::backup
