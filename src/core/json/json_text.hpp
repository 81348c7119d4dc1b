#pragma once
// Compact JSON text writing. Records are written by their own writers, members
// in declaration order; generic values (journal payloads, values built for
// requests) are written from nlohmann::json, whose objects keep their members
// sorted by name in byte order. Writing into memory never fails.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace marlinde::json {

// Appends `text` as a JSON string: `"` and `\` escaped with a reverse solidus,
// \b \t \n \f \r as short escapes, other characters below U+0020 as \u00xx,
// everything else unchanged. Ill-formed UTF-8 is written as U+FFFD, as
// `to_compact_json` does, so the output always parses.
void append_json_string(std::string& out, std::string_view text);
// The same for text that must be well-formed UTF-8: false at the first
// ill-formed sequence, with `out` then holding a part of the string.
bool append_well_formed_json_string(std::string& out, std::string_view text);
// The length of the leading run of `text` that a JSON string holds as it is
// and that needs no UTF-8 decoding: it ends at a quotation mark, a reverse
// solidus, a control character or a byte from 0x80. Inline: readers and
// writers call it for every string.
inline std::size_t json_plain_run(std::string_view text) {
    // Eight bytes are looked at a time; a flag set in a byte above a flagged
    // one may be a borrow, but the lowest flag is always a true one.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        std::uint64_t flags = (((word - kOnes * 0x20) & ~word) | zero_byte(word ^ (kOnes * '"')) |
                               zero_byte(word ^ (kOnes * '\\')) | word) &
                              kHighs;
        if (flags != 0) return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    }
    for (; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
    }
    return i;
}
void append_json_integer(std::string& out, std::int64_t value);
void append_json_unsigned(std::string& out, std::uint64_t value);
void append_json_bool(std::string& out, bool value);
void append_json_null(std::string& out);
// Appends a generic value compactly, objects sorted by name.
void append_json_value(std::string& out, const nlohmann::json& value);

// A generic value as compact text. Never throws; ill-formed UTF-8 in strings
// becomes U+FFFD.
std::string to_compact_json(const nlohmann::json& value);

// Parses one generic value; whitespace around it is allowed, anything else
// after it fails. The error is the parser's own message, or "JSON nested
// deeper than 256 levels" (kMaxJsonDepth) for a value any deeper.
Result<nlohmann::json> parse_json(std::string_view text);

// Writes one record object into `out`: "{" on construction, then each member
// as its quoted name, ":" and the value, "," between members; close() writes "}".
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out);
    JsonObjectWriter(const JsonObjectWriter&) = delete;
    JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

    // Starts a member; the caller appends its value to the returned text.
    std::string& member(std::string_view name);

    void string(std::string_view name, std::string_view value);
    void optional_string(std::string_view name, const std::optional<std::string>& value);
    void integer(std::string_view name, std::int64_t value);
    void optional_integer(std::string_view name, const std::optional<std::int64_t>& value);
    void unsigned_integer(std::string_view name, std::uint64_t value);
    void boolean(std::string_view name, bool value);
    void value(std::string_view name, const nlohmann::json& json_value);

    void close();

private:
    std::string& out_;
    bool first_ = true;
};

// Appends a JSON array of `items`, each written by `write(item, out)`.
template <class Range, class Write>
void append_json_array(std::string& out, const Range& items, Write&& write) {
    out += '[';
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        write(item, out);
    }
    out += ']';
}

}  // namespace marlinde::json
