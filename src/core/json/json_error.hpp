#pragma once
// The JSON readers' errors. Each kind has one message form, so callers and
// tests can tell the kind from the innermost message of an error chain.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::json {

enum class JsonErrorKind {
    Syntax,              // not well-formed JSON
    MissingMember,       // a required member did not occur
    DuplicateMember,     // a member occurs twice in one object of a text
    InvalidType,         // a value of another JSON type than expected
    InvalidValue,        // an integer of the wrong sign range
    InvalidLength,       // an array form of the wrong length
    UnknownValue,        // an enumeration text that is none of its texts
    TrailingCharacters,  // content after the value or after an array form's last member
};

std::string syntax_message(std::string_view fault);
std::string missing_member_message(std::string_view member);
std::string duplicate_member_message(std::string_view member);
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t count, std::string_view expected);
// Lists `texts` in their order: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string unknown_value_message(std::string_view text, std::span<const std::string_view> texts);
std::string trailing_characters_message();

// The kind of a reader error, judged by the innermost message of the chain
// (callers wrap reader errors in their own context); nullopt for other errors.
std::optional<JsonErrorKind> json_error_kind(const Error& error);

}  // namespace marlinde::json
