/*
 * Joins names to a directory fixed at compile time and loads files byte for byte.
 */
#pragma once
// Test helpers: fixture paths and whole-file reads.
#include <fstream>
#include <sstream>
#include <string>

namespace marlinde::contracts::testing {

inline std::string fixture_path(const std::string& name) {
    return std::string(MARLINDE_CONTRACTS_FIXTURES) + "/" + name;
}

inline std::string read_file(const std::string& path) {
    // An unopened file yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace marlinde::contracts::testing
