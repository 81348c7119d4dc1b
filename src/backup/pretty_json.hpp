#pragma once
// The layout of the JSON documents inside a backup archive.
#include <string>
#include <string_view>

namespace marlinde::backup {

// Re-lays compact JSON text (no white space outside strings, as our writers
// produce it): two-space indentation, each member and element on a line of
// its own, ": " after member names, "[]" and "{}" for empty containers, LF
// line ends and no line end after the last closing bracket.
std::string pretty_json(std::string_view compact);


}  // namespace marlinde::backup
