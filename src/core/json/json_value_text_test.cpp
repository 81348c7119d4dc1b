/*
 * Checks that a value kept as text behaves like one parsed and written again. parse_json with
 * to_compact_json serves as the reference: from_text must accept and refuse the same texts with
 * the same errors, and write_text must send the same bytes. The kept text itself stays as it was
 * given, so several tests compare text() and the written form separately.
 */
#include "core/json/json_value_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json_text.hpp"
#include "core/json/record_description.hpp"
#include "core/testing/json_test_support.hpp"

namespace marlinde::json {
namespace {

using namespace std::string_literals;

// Kept text goes out as parsing it and writing the value would send it: the
// reference is parse_json and to_compact_json.
TEST(JsonValueText, ReadsAndWritesAsParsingAndWritingTheValue) {
    marlinde::testing::for_each_near_json_text(20000, [](const std::string& text) {
        const auto parsed = parse_json(text);
        const auto kept = JsonValueText::from_text(text);
        ASSERT_EQ(bool(kept), bool(parsed)) << text;
        if (!parsed) {
            ASSERT_EQ(kept.error().chain(), parsed.error().chain()) << text;
            // Leaves the callback for this text alone; the next text is still tried.
            return;
        }
        // Spelling survives in text(), while the line below expects the compact form to go out.
        ASSERT_EQ(kept->text(), text);
        ASSERT_EQ(write_text(*kept), to_compact_json(*parsed)) << text;
    });
}

TEST(JsonValueText, WritesTheValueWhateverItsSpelling) {
    struct Case {
        std::string stored;
        std::string written;
    };
    // The number rows follow the type each spelling reads as: -0 is the integer 0 but -0.0 stays a
    // float, 18446744073709551616 is one past the unsigned range and becomes a float, and 1e-400
    // is too small and becomes 0.0. A repeated name keeps its later value whole, with no merging
    // of the two objects. In the row with a NUL, the s suffix keeps the bytes after it in the
    // string; reading ends at the NUL.
    const std::vector<Case> cases = {
        {" {\n  \"b\" : 1 ,\t\"a\" : [ 1 , 2 ] \r\n} ", R"({"a":[1,2],"b":1})"},
        {R"({"z":{"y":1,"x":2},"a":null})", R"({"a":null,"z":{"x":2,"y":1}})"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":{"q":1},"b":0,"a":{"r":2}})", R"({"a":{"r":2},"b":0})"},
        {"[1.0, 1e2, 1E+2, -0, -0.0, 0.1e-5, 2.50, 100]", "[1.0,100.0,100.0,0,-0.0,1e-06,2.5,100]"},
        {"[18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809]",
         "[18446744073709551615,1.8446744073709552e+19,-9223372036854775808,-9.223372036854776e+18]"},
        {"[123456789012345678901234567890, 1.5e300, 1e-400, 5e-324]", "[1.2345678901234568e+29,1.5e+300,0.0,5e-324]"},
        {R"(["\u00e9\/\u0041", "\ud83d\ude00", "\u0001", "tab\tnew\n"])",
         "[\"\xc3\xa9/A\",\"\xf0\x9f\x98\x80\",\"\\u0001\",\"tab\\tnew\\n\"]"},
        {"\xef\xbb\xbf{\"bom\":true}", R"({"bom":true})"},
        {"{\"n\":1}\0after"s, R"({"n":1})"},
        {"  42  ", "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Testing the reference first tells a wrong table row apart from a fault in JsonValueText.
        ASSERT_EQ(to_compact_json(*parse_json(c.stored)), c.written) << "the reference disagrees with the table";
        const auto kept = JsonValueText::from_text(c.stored);
        ASSERT_TRUE(kept) << kept.error().joined();
        EXPECT_EQ(write_text(*kept), c.written);
        EXPECT_EQ(to_compact_json(to_value(*kept)), c.written);
    }
}

TEST(JsonValueText, AValueKeepsItsCompactTextAndEqualsEverySpellingOfIt) {
    // A list made up of pairs that start with a string becomes an object; the inner list of three
    // becomes an array.
    const nlohmann::json value = {{"b", 1}, {"a", {1.5, "x", nullptr}}};
    const JsonValueText held(value);
    EXPECT_EQ(held.text(), R"({"a":[1.5,"x",null],"b":1})");
    EXPECT_EQ(*held.parse(), value);
    EXPECT_EQ(JsonValueText().text(), "null");

    // Differs from the held text in spacing, member order, the spelling 1.50 and a repeated
    // member, so equality has to come from the parsed values.
    EXPECT_EQ(held, *JsonValueText::from_text(R"( {"b":1, "a":[1.50,"x",null], "b":1} )"));
    EXPECT_EQ(*JsonValueText::from_text(R"({"a":1,"a":2})"), *JsonValueText::from_text(R"({"a":2})"));
    EXPECT_NE(*JsonValueText::from_text(R"({"a":1,"a":2})"), *JsonValueText::from_text(R"({"a":1})"));
    EXPECT_NE(held, JsonValueText());

    // Read from a reader, a value is held as its compact text.
    auto read = read_text<JsonValueText>(R"( { "b" : 1.50, "a" : [ ] } )");
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(read->text(), R"({"a":[],"b":1.5})");
}

// Only code can build a value deeper than the readers take: it fails to
// parse, and still goes out as its compact text.
TEST(JsonValueText, AValueNestedPastTheReadersBoundIsWrittenAsItIs) {
    nlohmann::json deep = nlohmann::json::array();
    // The empty array is already one level, so wrapping it kMaxJsonDepth times gives 257 levels,
    // one more than the bound.
    for (std::size_t i = 0; i < kMaxJsonDepth; ++i) deep = nlohmann::json::array({deep});
    const JsonValueText held(deep);
    auto parsed = held.parse();
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), "JSON nested deeper than 256 levels");
    EXPECT_EQ(write_text(held), to_compact_json(deep));
    EXPECT_EQ(to_value(held), deep);
}

}  // namespace
}  // namespace marlinde::json
