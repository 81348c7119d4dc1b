#pragma once
// The shortcut status record's JSON form: compact, keys in record order, an
// unregistered trigger as null.
#include <string>
#include <type_traits>

#include "core/json/record_description.hpp"
#include "desktop_services/shortcut_status/shortcut_status.hpp"

namespace marlinde::shortcut_status {

const json::RecordSpec<ShortcutConflict>& json_record_spec(std::type_identity<ShortcutConflict>);
const json::RecordSpec<ShortcutStatus>& json_record_spec(std::type_identity<ShortcutStatus>);

std::string serialize_shortcut_status(const ShortcutStatus& status);

}  // namespace marlinde::shortcut_status
