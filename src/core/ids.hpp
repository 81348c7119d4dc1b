#pragma once
// Identifiers: a record kind, "_", and a random version 4 UUID.
#include <string>
#include <string_view>

namespace marlinde {

enum class IdForm {
    Hyphenated,  // 36 characters: 8-4-4-4-12 lowercase hex (items, spaces, assets, ...)
    Compact,     // 32 lowercase hex digits (journal entries)
};

// Ends the process when the operating system's random source fails.
std::string make_id(std::string_view kind, IdForm form = IdForm::Hyphenated);
// A bare random version 4 UUID in the 36-character lowercase hyphenated form.
std::string make_uuid_v4();

}  // namespace marlinde
