/*
 * Copies whole files in binary mode, so a test reads back exactly the bytes it wrote; a file that
 * cannot be opened reads as empty text.
 */
#pragma once
// Test support: whole files as text.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace marlinde::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace marlinde::testing
