/*
 * Gives tests of JSON readers a check for failed reads and a source of awkward input. fails_with()
 * compares the error's kind first and then the texts its message must hold, using kind_name() to
 * word its own report. for_each_near_json_text() builds texts from a fixed seed and hands each one
 * to the caller's check, so two readers can be compared on the same input.
 */
#pragma once
// Helpers for tests of JSON readers (included by *_test.cpp only).
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/json_error.hpp"

namespace marlinde::testing {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added.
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
    // Reached only by a value that matches none of the cases above.
    return "?";
}

// The read failed with `kind`, and its message holds every text in `names`
// (what the error must name: the member, the value found, the expected text).
template <class T>
::testing::AssertionResult fails_with(const Result<T>& result, json::JsonErrorKind kind,
                                      const std::vector<std::string>& names = {}) {
    // A successful read has no error to look into, so this case must be settled before error() is
    // called.
    if (result) return ::testing::AssertionFailure() << "read succeeded, expected a " << kind_name(kind) << " error";
    const auto found = json::json_error_kind(result.error());
    // Only the last entry of the error chain is searched; a name that stands in an earlier entry
    // does not count.
    const std::string& message = result.error().chain().back();
    // A wrong kind is reported together with the message found, which tells more than a missing
    // name would.
    if (found != kind) {
        return ::testing::AssertionFailure() << "expected a " << kind_name(kind) << " error, got: " << message;
    }
    // An empty list checks the kind alone. The first text not found ends the search and is the one
    // reported.
    for (const std::string& name : names) {
        if (message.find(name) == std::string::npos)
            return ::testing::AssertionFailure() << "message does not name " << name << ": " << message;
    }
    return ::testing::AssertionSuccess();
}

// Text that is not valid JSON throws, which fails the calling test.
inline nlohmann::json parsed(std::string_view text) { return nlohmann::json::parse(text); }

// Texts near JSON, for comparing two readers of it: random runs of JSON's
// pieces and near misses, then random byte edits of payloads. Stops at the
// first fatal failure of `check`.
inline void for_each_near_json_text(int rounds, const std::function<void(const std::string&)>& check) {
    using namespace std::string_literals;
    const std::vector<std::string> pieces = {"{",
                                             "}",
                                             "[",
                                             "]",
                                             ",",
                                             ":",
                                             "\"",
                                             "\\",
                                             "\\u",
                                             "d83d",
                                             "DC00",
                                             "\\ud800",
                                             "\\udc00",
                                             "0",
                                             "1",
                                             "9",
                                             "-",
                                             "+",
                                             ".",
                                             "e",
                                             "E",
                                             "true",
                                             "false",
                                             "null",
                                             "tru",
                                             " ",
                                             "\t",
                                             "\n",
                                             "\r",
                                             "\x0b",
                                             "\0"s,
                                             "\x7f",
                                             "\xc3\xa9",
                                             "\xc3",
                                             "\xed\xa0\x80",
                                             "\xef\xbb\xbf",
                                             "\xf0\x9f\x98\x80",
                                             "\xf4\x90",
                                             "\xff",
                                             "1e400",
                                             "\"k\"",
                                             "\"v\":",
                                             "123456789012345678901",
                                             "18446744073709551615",
                                             "-9223372036854775808",
                                             "a",
                                             "/"};
    const std::vector<std::string> payloads = {
        R"({"body":"edited body 1","updatedAt":"2026-01-01T00:00:00.000+00:00"})",
        R"({"assets":[{"id":"a","size":12,"w":1.5e2}],"n":null,"s":"\u00e9\ud83d\ude00","t":[true,false]})",
        "[\"\xc3\xa9\", -12.5E-3, {\"x\": {\"y\": []}}, 7, -7]"};
    // The fixed seed repeats the same texts on each run with one standard library, so a failure
    // can be reproduced. Another library may spread the numbers differently.
    std::mt19937 random(20261216);
    // Answers 0 to n - 1. It must not be given 0, as n - 1 would wrap round to the largest value.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // An ASSERT in `check` returns only from `check`, so the loop has to look for the failure
    // itself. Each of the two loops runs up to `rounds` times, which makes up to twice that many
    // calls.
    for (int round = 0; round < rounds && !::testing::Test::HasFatalFailure(); ++round) {
        std::string text;
        // One to twelve pieces, so the text is never empty.
        for (std::size_t i = 1 + pick(12); i > 0; --i) text += pieces[pick(pieces.size())];
        check(text);
    }
    for (int round = 0; round < rounds && !::testing::Test::HasFatalFailure(); ++round) {
        std::string text = payloads[pick(payloads.size())];
        for (std::size_t edits = 1 + pick(3); edits > 0; --edits) {
            // The position may be one past the last byte. An insertion there appends; an erasure
            // or overwrite there is skipped, so a round can pass its payload on unchanged.
            const std::size_t at = pick(text.size() + 1);
            // Any of the 256 byte values may come, so an edit can break the UTF-8 as well as the
            // JSON.
            const char byte = static_cast<char>(pick(256));
            switch (pick(3)) {
                case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
                case 1:
                    if (at < text.size()) text.erase(at, 1);
                    break;
                default:
                    if (at < text.size()) text[at] = byte;
            }
        }
        check(text);
    }
}

}  // namespace marlinde::testing
