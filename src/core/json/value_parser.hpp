#pragma once
// Builds the generic value of a JSON text in one pass, as nlohmann::json's own
// parser builds it but several times faster: journal payloads are parsed by
// the tens of thousands, and that parser copies every character through a
// token buffer.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace marlinde::json {

// The value nlohmann::json::parse gives for `text`, with the same number
// types (a whole number is unsigned unless negative, and a double when it
// does not fit 64 bits), the later of two equal names kept, a byte order mark
// first and a NUL byte after the value allowed; absent where that parser
// fails, whose message the caller gets from it.
std::optional<nlohmann::json> parse_json_value(std::string_view text);

}  // namespace marlinde::json
