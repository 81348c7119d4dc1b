#pragma once
// The ways the apply reads a text member of a pulled payload, and the boolean
// and integer members. A payload that is not an object has no members. A
// member of the wrong type makes the event one no version could apply
// (ErrorKind::BadSyncEvent); an enumeration text this version does not know
// makes it one of a newer version (ErrorKind::NewerSyncEvent).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace marlinde {

// Missing or not a string: "sync payload missing string field {key}".
Result<std::string> required_text(const nlohmann::json& payload, std::string_view key);
// Missing or not a string: the fallback.
std::string text_or(const nlohmann::json& payload, std::string_view key, std::string_view fallback);
// A string or null; missing is null; another type:
// "sync payload field {key} must be a string or null".
Result<std::optional<std::string>> text_or_null(const nlohmann::json& payload, std::string_view key);
// Like text_or, for an enumeration: a text outside `known` is a newer version's.
Result<std::string> known_text(const nlohmann::json& payload, std::string_view key, std::string_view fallback,
                               std::initializer_list<std::string_view> known);
// A string, else null.
std::optional<std::string> optional_text(const nlohmann::json& payload, std::string_view key);
// A JSON boolean; anything else is false.
bool flag(const nlohmann::json& payload, std::string_view key);
// A JSON integer within the signed 64-bit range; anything else is absent.
std::optional<std::int64_t> integer(const nlohmann::json& payload, std::string_view key);

}  // namespace marlinde
