#pragma once
// Unicode text rules shared by the name and profile checks. Input is UTF-8;
// invalid sequences are treated as non-white-space characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace marlinde {

// Removes leading and trailing characters with the White_Space property.
std::string_view trim_white_space(std::string_view text);
// Full Unicode lower-case mapping in the root locale (final sigma included).
std::string to_lower_full(std::string_view text);
// Number of Unicode scalar values.
std::size_t count_scalar_values(std::string_view text);
// The text itself when it has at most `limit` scalar values, else its first
// `limit` of them followed by "…" (an invalid sequence counts as one).
std::string shorten_to_scalar_values(std::string_view text, std::size_t limit);
bool is_valid_utf8(std::string_view text);
// The text with each ill-formed sequence (each maximal part of one) replaced
// by U+FFFD; well-formed text comes back as it is.
std::string with_replacement_characters(std::string_view text);
// Maps only ASCII A-Z to a-z.
std::string to_lower_ascii(std::string_view text);

}  // namespace marlinde
