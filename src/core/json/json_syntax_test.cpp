#include "core/json/json_syntax.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/json_text.hpp"
#include "core/testing/json_test_support.hpp"

namespace marlinde::json {
namespace {

using namespace std::string_literals;

// The reference: what reading a payload accepts.
bool parses(const std::string& text) { return bool(parse_json(text)); }

TEST(JsonSyntax, AcceptsExactlyWhatTheParserReads) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {R"({"body":"edited","updatedAt":"2026-01-01T00:00:00+00:00"})", true},
        {R"({"assets":[],"starredAt":null,"n":-0.5e+3,"ok":true,"no":false})", true},
        {" \t\r\n[1, 2 ,3]\n", true},
        {"\"plain\"", true},
        {"0", true},
        {"-0", true},
        {"1E5", true},
        {"[[[[[[[[[[]]]]]]]]]]", true},
        {std::string(5000, '[') + std::string(5000, ']'), true},  // no depth limit
        {R"({"a":1,"a":2})", true},                               // a repeated name is allowed
        {"\xef\xbb\xbf{}", true},                                 // byte order mark
        {"{}\0trailing bytes"s, true},                            // the parser stops at NUL
        {"{} \0"s, true},
        {R"("\ud83d\ude00 \u00e9 \/ \b\f\n\r\t \" \\")", true},
        {"\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"", true},
        {"1.7976931348623157e308", true},
        {"1e-400", true},                          // underflows to zero: finite
        {"123456789012345678901234567890", true},  // beyond 64 bits: a double
        {"", false},
        {"   ", false},
        {"\0"s, false},
        {"[\0]"s, false},
        {R"({"a":1,})", false},
        {"[1,]", false},
        {"[1 2]", false},
        {"{1:2}", false},
        {R"({"a" 1})", false},
        {"{} {}", false},
        {"tru", false},
        {"truex", false},
        {"nul", false},
        {"NaN", false},
        {"01", false},
        {"1.", false},
        {".5", false},
        {"+1", false},
        {"-", false},
        {"1e", false},
        {"1e+", false},
        {"1e400", false},  // overflows: not finite
        {"-1e400", false},
        {"1" + std::string(400, '0'), false},
        {"\"unterminated", false},
        {"\"tab\there\"", false},  // raw control character
        {"\"nul\0in\""s, false},
        {R"("\x")", false},
        {R"("\u12")", false},
        {R"("\uD800")", false},  // lone high surrogate
        {R"("\uD800\u0041")", false},
        {R"("\uD800x")", false},
        {R"("\uDC00")", false},           // lone low surrogate
        {"\"\xc3\"", false},              // truncated sequence
        {"\"\xc0\xaf\"", false},          // overlong
        {"\"\xed\xa0\x80\"", false},      // encoded surrogate
        {"\"\xf4\x90\x80\x80\"", false},  // beyond U+10FFFF
        {"\"\xff\"", false},
        {"\xef\xbb{}", false},       // half a byte order mark
        {" \xef\xbb\xbf{}", false},  // a mark after white space
        {"// comment\n{}", false},
        {"\x0b{}", false},  // vertical tab is not white space
        {"[1]]", false},
        {"{\"a\":[1}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parses(c.text), c.accepted) << "reference disagrees with the table: " << c.text;
        EXPECT_EQ(is_json_text(c.text), c.accepted) << c.text;
    }
}

// Random texts built from JSON's pieces and near misses, and random edits of
// well-formed payloads: the checker and the parser always agree.
TEST(JsonSyntax, AgreesWithTheParserOnRandomTexts) {
    marlinde::testing::for_each_near_json_text(
        40000, [](const std::string& text) { ASSERT_EQ(is_json_text(text), parses(text)) << text; });
}

}  // namespace
}  // namespace marlinde::json
