/*
 * Builds the text of JSON reader errors and recovers an error's kind from that text. The message
 * functions and json_error_kind share one set of prefix constants, so the wording itself carries
 * the kind and no separate code travels with the error. Nothing is kept between calls.
 */
#include "core/json/json_error.hpp"

#include <array>
#include <utility>

namespace marlinde::json {
namespace {

// No prefix may begin another, because json_error_kind takes the first match: the three that start
// with "invalid " differ right after it.
constexpr std::string_view kSyntax = "syntax error: ";
// Ends in the opening backtick; the message function adds the closing one after the name.
constexpr std::string_view kMissing = "missing field `";
constexpr std::string_view kDuplicate = "duplicate field `";
constexpr std::string_view kInvalidType = "invalid type: ";
constexpr std::string_view kInvalidValue = "invalid value: ";
constexpr std::string_view kInvalidLength = "invalid length ";
constexpr std::string_view kUnknown = "unknown variant `";
constexpr std::string_view kTrailing = "trailing characters";

std::string quoted(std::string_view text) {
    std::string out = "`";
    out += text;
    out += '`';
    return out;
}

}  // namespace

std::string syntax_message(std::string_view fault) { return std::string(kSyntax) + std::string(fault); }

std::string missing_member_message(std::string_view member) {
    return std::string(kMissing) + std::string(member) + "`";
}

std::string duplicate_member_message(std::string_view member) {
    return std::string(kDuplicate) + std::string(member) + "`";
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return std::string(kInvalidType) + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
    return std::string(kInvalidValue) + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length_message(std::size_t count, std::string_view expected) {
    return std::string(kInvalidLength) + std::to_string(count) + ", expected " + std::string(expected);
}

std::string unknown_value_message(std::string_view text, std::span<const std::string_view> texts) {
    std::string out = std::string(kUnknown) + std::string(text) + "`, expected ";
    // Two texts take "or" and no "one of": "unknown variant `x`, expected `a` or `b`".
    if (texts.size() == 2) return out + quoted(texts[0]) + " or " + quoted(texts[1]);
    if (texts.size() > 2) out += "one of ";
    // A single text comes out alone, without a separator; an empty list leaves the message ending
    // in "expected ".
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted(texts[i]);
    }
    return out;
}

std::string trailing_characters_message() { return std::string(kTrailing); }

std::optional<JsonErrorKind> json_error_kind(const Error& error) {
    // The size must equal the number of rows: a spare one would hold an empty prefix, which every
    // message starts with.
    static constexpr std::array<std::pair<std::string_view, JsonErrorKind>, 8> kPrefixes{{
        {kSyntax, JsonErrorKind::Syntax},
        {kMissing, JsonErrorKind::MissingMember},
        {kDuplicate, JsonErrorKind::DuplicateMember},
        {kInvalidType, JsonErrorKind::InvalidType},
        {kInvalidValue, JsonErrorKind::InvalidValue},
        {kInvalidLength, JsonErrorKind::InvalidLength},
        {kUnknown, JsonErrorKind::UnknownValue},
        {kTrailing, JsonErrorKind::TrailingCharacters},
    }};
    // Outer context comes earlier in the chain and would hide the prefix; the chain must hold at
    // least one message.
    const std::string& innermost = error.chain().back();
    for (const auto& [prefix, kind] : kPrefixes)
        if (innermost.starts_with(prefix)) return kind;
    return std::nullopt;
}

}  // namespace marlinde::json
