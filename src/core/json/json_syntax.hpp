#pragma once
// Whether a text is one JSON value as the generic parser (parse_json, over
// nlohmann::json) reads it, without building the value: counting journal
// payloads must refuse exactly what reading them refuses, at a fraction of
// the cost. Neither this nor any reader of ours recurses, and none accepts
// nesting without a bound.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlinde::json {

// The deepest nesting of objects and arrays that the readers accept; far
// above our own documents.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True exactly when parse_json(text) succeeds: RFC 8259 values, strings of
// well-formed UTF-8 whose \u escapes pair their surrogates, numbers that stay
// finite as doubles, at most kMaxJsonDepth levels of objects and arrays; a
// UTF-8 byte order mark first and white space around are allowed, and a NUL
// byte after the value ends the text.
bool is_json_text(std::string_view text);

// For a text that is_json_text accepts: whether an object in it, at any depth,
// has a member of that name (compared decoded, escapes and all); nothing for
// any other text.
std::optional<bool> json_text_has_member(std::string_view text, std::string_view name);

// A member of the outermost object: its name, decoded, and its value as it
// stands in the text.
struct JsonMemberText {
    std::string name;
    std::string_view value;
};

// One pass over a text, as is_json_text reads it but at any depth.
struct JsonTextOutline {
    bool well_formed = false;
    // The deepest nesting of objects and arrays met (0 for a scalar, 1 for
    // {} or [1]); for ill-formed text, as far as it was read.
    std::size_t depth = 0;
    bool object = false;
    // For an object: its members in the order of the text (a repeated name
    // appears each time); they point into the text.
    std::vector<JsonMemberText> members;
};
JsonTextOutline outline_json_text(std::string_view text);

}  // namespace marlinde::json
