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
        {std::string(5000, '[') + std::string(5000, ']'), false},  // past the readers' bound
        {R"({"a":1,"a":2})", true},                                // a repeated name is allowed
        {"\xef\xbb\xbf{}", true},                                  // byte order mark
        {"{}\0trailing bytes"s, true},                             // the parser stops at NUL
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
        // Nesting up to the readers' bound, and past it.
        {std::string(256, '[') + std::string(256, ']'), true},
        {std::string(128, '[') + "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}" +
             std::string(128, ']'),
         true},
        {std::string(257, '[') + std::string(257, ']'), false},
        {"{\"a\":" + std::string(256, '[') + std::string(256, ']') + "}", false},
        {std::string(100000, '[') + std::string(100000, ']'), false},
    };
    for (const auto& c : cases) {
        const std::string shown =
            c.text.size() > 80 ? c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + " bytes)" : c.text;
        EXPECT_EQ(parses(c.text), c.accepted) << "reference disagrees with the table: " << shown;
        EXPECT_EQ(is_json_text(c.text), c.accepted) << shown;
    }
}

// Random texts built from JSON's pieces and near misses, and random edits of
// well-formed payloads: the checker and the parser always agree.
TEST(JsonSyntax, AgreesWithTheParserOnRandomTexts) {
    marlinde::testing::for_each_near_json_text(
        40000, [](const std::string& text) { ASSERT_EQ(is_json_text(text), parses(text)) << text; });
}

TEST(JsonSyntax, AnOutlineGivesTheDepthAndTheOutermostMembersAsWritten) {
    const std::string text = R"( {"view" : "inbox", "a\u0062c":[1,{"d":[]}],"e":{},"view":null , "n":-1.5} )";
    const JsonTextOutline outline = outline_json_text(text);
    EXPECT_TRUE(outline.well_formed);
    EXPECT_TRUE(outline.object);
    EXPECT_EQ(outline.depth, 4u);
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& member : outline.members) members.emplace_back(member.name, member.value);
    EXPECT_EQ(members,
              (std::vector<std::pair<std::string, std::string>>{
                  {"view", R"("inbox")"}, {"abc", R"([1,{"d":[]}])"}, {"e", "{}"}, {"view", "null"}, {"n", "-1.5"}}));

    struct Case {
        std::string text;
        bool well_formed;
        std::size_t depth;
        bool object;
    };
    const Case cases[] = {
        {"7", true, 0, false},
        {"[]", true, 1, false},
        {"[[],[[]]]", true, 3, false},
        {std::string(100000, '[') + std::string(100000, ']'), true, 100000, false},
        {std::string(100000, '['), false, 100000, false},  // as far as it was read
        {R"({"a":)", false, 1, true},
    };
    for (const auto& c : cases) {
        const JsonTextOutline other = outline_json_text(c.text);
        EXPECT_EQ(other.well_formed, c.well_formed) << c.text.substr(0, 40);
        EXPECT_EQ(other.depth, c.depth) << c.text.substr(0, 40);
        EXPECT_EQ(other.object, c.object) << c.text.substr(0, 40);
        EXPECT_TRUE(other.members.empty() || c.object);
    }
}

// Member names count as the parser reads them, at any depth, escapes decoded;
// a value or a name that only contains the text does not.
TEST(JsonSyntax, FindsAMemberByItsDecodedNameAtAnyDepth) {
    struct Case {
        std::string text;
        std::optional<bool> has;
    };
    const Case cases[] = {
        {R"([{"id":1},{"__proto__":{"polluted":true}}])", true},
        {R"({"a":[[{"b":{"__proto__":null}}]]})", true},
        {R"([{"\u005f_proto__":1}])", true},
        {R"([{"__proto\u005f_":1}])", true},
        {R"([{"name":"__proto__"},"__proto__",{"body":"\"__proto__\": 1"}])", false},
        {R"([{"__proto__x":1,"x__proto__":2,"__Proto__":3}])", false},
        {R"("__proto__")", false},
        {R"([{"__proto__":1})", std::nullopt},
        {R"([{"__proto__" 1}])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text_has_member(c.text, "__proto__"), c.has) << c.text;
}

}  // namespace
}  // namespace marlinde::json
