#pragma once
// Helpers for tests of JSON readers (included by *_test.cpp only).
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/json_error.hpp"

namespace marlinde::testing {

inline const char* kind_name(json::JsonErrorKind kind) {
    switch (kind) {
        case json::JsonErrorKind::Syntax: return "syntax";
        case json::JsonErrorKind::MissingMember: return "missing member";
        case json::JsonErrorKind::DuplicateMember: return "duplicate member";
        case json::JsonErrorKind::InvalidType: return "invalid type";
        case json::JsonErrorKind::InvalidValue: return "invalid value";
        case json::JsonErrorKind::InvalidLength: return "invalid length";
        case json::JsonErrorKind::UnknownValue: return "unknown value";
        case json::JsonErrorKind::TrailingCharacters: return "trailing characters";
    }
    return "?";
}

// The read failed with `kind`, and its message holds every text in `names`
// (what the error must name: the member, the value found, the expected text).
template <class T>
::testing::AssertionResult fails_with(const Result<T>& result, json::JsonErrorKind kind,
                                      const std::vector<std::string>& names = {}) {
    if (result) return ::testing::AssertionFailure() << "read succeeded, expected a " << kind_name(kind) << " error";
    const auto found = json::json_error_kind(result.error());
    const std::string& message = result.error().chain().back();
    if (found != kind) {
        return ::testing::AssertionFailure() << "expected a " << kind_name(kind) << " error, got: " << message;
    }
    for (const std::string& name : names) {
        if (message.find(name) == std::string::npos)
            return ::testing::AssertionFailure() << "message does not name " << name << ": " << message;
    }
    return ::testing::AssertionSuccess();
}

inline nlohmann::json parsed(std::string_view text) { return nlohmann::json::parse(text); }

}  // namespace marlinde::testing
