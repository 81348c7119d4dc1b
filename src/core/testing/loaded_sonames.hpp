#pragma once
// Test support: the soname under which a program loads a library at start, as
// the loader resolves its start-up list (LD_TRACE_LOADED_OBJECTS), so that a
// test names the library of this system ("libzip.so.4") without guessing.
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

namespace marlinde::testing {

// The soname beginning with `stem` ("libzip.so.") that `program` loads at
// start, or "" when it loads none.
inline std::string soname_loaded_by(const std::string& program, std::string_view stem) {
    const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" + program + "'";
    std::FILE* listing = ::popen(command.c_str(), "r");
    if (!listing) return "";
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, listing)) > 0;) text.append(buffer, n);
    ::pclose(listing);
    std::istringstream lines(text);
    for (std::string word; lines >> word;)
        if (word.starts_with(stem)) return word;
    return "";
}

}  // namespace marlinde::testing
