#include "core/json/value_parser.hpp"

#include <gtest/gtest.h>

#include "core/json/json_syntax.hpp"
#include "core/testing/json_test_support.hpp"

#include <string>
#include <vector>

namespace marlinde::json {
namespace {

using namespace std::string_literals;

// Equal values of equal types all the way down (nlohmann's == takes an
// unsigned 5 and a signed 5 for equal).
bool same(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !same(*x, *y)) return false;
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

std::size_t depth_of(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& inner : value) deepest = std::max(deepest, depth_of(inner));
    return value.is_structured() ? deepest + 1 : 0;
}

// The reference is nlohmann's own parser, within the readers' depth bound.
void expect_as_the_generic_parser(const std::string& text) {
    std::optional<nlohmann::json> expected;
    try {
        expected = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {}
    if (expected && depth_of(*expected) > kMaxJsonDepth) expected.reset();
    auto parsed = parse_json_value(text);
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << ::testing::PrintToString(text);
    if (parsed) {
        EXPECT_TRUE(same(*parsed, *expected)) << text << " gives " << parsed->dump();
    }
}

TEST(JsonValueParser, BuildsWhatTheGenericParserBuilds) {
    const std::vector<std::string> texts = {
        R"({"body":"edited","updatedAt":"2026-01-01T00:00:00+00:00"})",
        R"({"assets":[],"starredAt":null,"n":-0.5e+3,"ok":true,"no":false})",
        " \t\r\n[1, 2 ,3]\n",
        "0",
        "-0",
        "-0.0",
        "1E5",
        "18446744073709551615",  // the largest unsigned
        "18446744073709551616",  // a double
        "9223372036854775807",
        "-9223372036854775808",  // the lowest signed
        "-9223372036854775809",  // a double
        "123456789012345678901234567890",
        "1.7976931348623157e308",
        "1e-400",
        "1e400",
        "0.1",
        "[0.30000000000000004, 5e-324, 2.2250738585072014e-308]",
        std::string(256, '[') + std::string(256, ']'),
        std::string(257, '[') + std::string(257, ']'),  // past the bound
        std::string(3000, '[') + std::string(3000, ']'),
        R"({"a":1,"a":{"b":2}})",  // the later member is kept
        R"({"b":1,"a":2,"c":[{"z":{}}]})",
        "\xef\xbb\xbf{}",
        "{}\0trailing"s,
        "\"\\u0000 \\ud83d\\ude00 \\u00e9 \\/ \\b\\f\\n\\r\\t \\\" \\\\\"",
        "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"",
        "",
        "\0"s,
        "[1,]",
        "{\"a\" 1}",
        "01",
        "\"\\uD800\"",
        "\"\\uDC00\"",
        "\"\xed\xa0\x80\"",
        "\"tab\there\"",
        "\"nul\0in\""s,
        "tru",
        "nullx",
        "\xef\xbb{}",
        "[1]]",
    };
    for (const auto& text : texts) expect_as_the_generic_parser(text);
}

// Random texts made of JSON's pieces and near misses, and random edits of
// payloads: accepted alike, and built alike.
TEST(JsonValueParser, AgreesWithTheGenericParserOnRandomTexts) {
    marlinde::testing::for_each_near_json_text(40000, expect_as_the_generic_parser);
}

}  // namespace
}  // namespace marlinde::json
