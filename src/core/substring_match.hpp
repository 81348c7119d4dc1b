#pragma once
// The word test of the search's substring way, as the SQL function
// marlinde_contains(text, term): true when `term` occurs in `text`, ASCII
// letters compared without case and every other byte as it is, which is what
// LIKE '%term%' with the term's wildcards escaped answers. Its cost stays
// linear in the text's length whatever the term; LIKE's is the text's length
// times the term's on repetitive text, so a pasted 2,000-character word over
// a body of one repeated letter took seconds.
#include <string_view>

#include "core/error.hpp"

struct sqlite3;

namespace marlinde {

inline constexpr std::string_view kContainsFunctionName = "marlinde_contains";

bool contains_ignoring_ascii_case(std::string_view text, std::string_view term);

// Registers marlinde_contains on the connection; every store connection has it.
Result<void> register_substring_match(sqlite3* db);

}  // namespace marlinde
