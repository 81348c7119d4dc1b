#pragma once
// Whether a text is one JSON value as the generic parser (parse_json, over
// nlohmann::json) reads it, without building the value: counting journal
// payloads must refuse exactly what reading them refuses, at a fraction of
// the cost.
#include <string_view>

namespace marlinde::json {

// True exactly when parse_json(text) succeeds: RFC 8259 values, strings of
// well-formed UTF-8 whose \u escapes pair their surrogates, numbers that stay
// finite as doubles, any depth; a UTF-8 byte order mark first and white space
// around are allowed, and a NUL byte after the value ends the text.
bool is_json_text(std::string_view text);

}  // namespace marlinde::json
