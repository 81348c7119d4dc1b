#pragma once
// The readable Markdown note that a backup archive carries for every item,
// filed by view and space under "notes/".
#include <optional>
#include <string>
#include <string_view>

#include "core/records/item.hpp"

namespace marlinde::backup {

// Lower-case letters and digits of any script joined by single "-", at most
// about 52 bytes; none for a text without letters or digits.
std::optional<std::string> slugify_note_segment(std::string_view text);
// "notes/trash/…", "notes/questions/…", "notes/inbox/…" or "notes/spaces/{space}/{queue}-…".
std::string backup_note_path(const ConsumableItem& item);
// Front matter of thirteen lines between "---" lines, an empty line, the body and a line feed.
std::string render_backup_note(const ConsumableItem& item);
// "{key}: {value as a JSON string, or null}\n".
void push_note_front_matter_line(std::string& note, std::string_view key, const std::optional<std::string>& value);

}  // namespace marlinde::backup
