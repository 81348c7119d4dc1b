/*
 * Reads single members out of a pulled JSON payload, each reader going through one lookup that
 * yields null for a missing member or a payload that is not an object. The readers differ in what
 * a wrong type means: required_text and text_or_null return an error, while the others fall back
 * to a default or to no value.
 */
#include "core/store_facade/sync_apply/payload_fields.hpp"

#include <fmt/format.h>

#include <limits>

namespace marlinde {
namespace {

// The pointer leads into the payload itself, so it must not outlive it. A JSON null is still
// found: callers tell it from a missing member by its type.
const nlohmann::json* member(const nlohmann::json& payload, std::string_view key) {
    if (!payload.is_object()) return nullptr;
    auto found = payload.find(key);
    return found == payload.end() ? nullptr : &*found;
}

}  // namespace

Result<std::string> required_text(const nlohmann::json& payload, std::string_view key) {
    const auto* value = member(payload, key);
    if (!value || !value->is_string())
        return Error(fmt::format("sync payload missing string field {}", key), ErrorKind::BadSyncEvent);
    return value->get<std::string>();
}

std::string text_or(const nlohmann::json& payload, std::string_view key, std::string_view fallback) {
    const auto* value = member(payload, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

Result<std::optional<std::string>> text_or_null(const nlohmann::json& payload, std::string_view key) {
    const auto* value = member(payload, key);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string())
        return Error(fmt::format("sync payload field {} must be a string or null", key), ErrorKind::BadSyncEvent);
    return std::optional<std::string>(value->get<std::string>());
}

// A wrong type is not an error here, since text_or replaces it with the fallback. The fallback is
// checked too, so it has to be among the known texts.
Result<std::string> known_text(const nlohmann::json& payload, std::string_view key, std::string_view fallback,
                               std::initializer_list<std::string_view> known) {
    auto text = text_or(payload, key, fallback);
    for (auto candidate : known)
        if (candidate == text) return text;
    return Error(fmt::format("sync payload field {} holds {}", key, text), ErrorKind::NewerSyncEvent);
}

std::optional<std::string> optional_text(const nlohmann::json& payload, std::string_view key) {
    const auto* value = member(payload, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool flag(const nlohmann::json& payload, std::string_view key) {
    const auto* value = member(payload, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<std::int64_t> integer(const nlohmann::json& payload, std::string_view key) {
    const auto* value = member(payload, key);
    if (!value) return std::nullopt;
    // Must come before the signed test: is_number_integer is true for unsigned numbers as well,
    // and 9223372036854775808 would turn negative there instead of being absent. A float such as
    // 3.0 passes neither test.
    if (value->is_number_unsigned()) {
        auto unsigned_value = value->get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(unsigned_value);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

}  // namespace marlinde
