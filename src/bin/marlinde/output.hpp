#pragma once
// What a run of `marlinde` writes: the one JSON line of a result, and the
// error report of a failure.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace marlinde::cli {

// "Error: <outermost>", then, when there are causes, an empty line,
// "Caused by:" and the causes nearest first; ends with one line feed.
std::string render_error_report(const Error& error);

// Writes `json` and one line feed to standard output and flushes; a failed
// write (closed pipe, full disk) is an error, never a silent success.
Result<void> print_json_line(std::string_view json);

// Joins words with one blank, trims Unicode white space, refuses the empty
// result with "<name> is required".
Result<std::string> join_text_args(const std::vector<std::string>& words, std::string_view name);

}  // namespace marlinde::cli
