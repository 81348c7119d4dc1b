/*
 * Checks the JSON text reader from two sides. Through `read_any_text`, a complete document goes in
 * and the value or the error kind is examined, with nlohmann's parser as the reference for
 * accepted texts. The last two tests drive a `JsonTextReader` by hand: `next_value` opens the
 * object, `next_member` gives a name, and that member's value is read or skipped before the next
 * name is asked for. Malformed text inside the value is expected as `Syntax`, content after a
 * complete value as `TrailingCharacters`.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/record_description.hpp"
#include "core/testing/json_test_support.hpp"

namespace marlinde::json {
namespace {

using testing::fails_with;

// Asking for the generic type accepts a value of any JSON type, so a failure here comes from the
// text and not from a type mismatch.
Result<nlohmann::json> read_any_text(std::string_view text) { return read_text<nlohmann::json>(text); }

// Generic values read from text must equal what a parse of the text gives.
TEST(JsonTextReaderTest, GenericValuesMatchAParse) {
    // The whole numbers sit on both sides of the 64-bit limits: 18446744073709551615 still fits
    // unsigned, one more becomes a double. In the object with two members named "a", the later one
    // must win.
    const std::vector<std::string> documents = {
        "null",
        "true",
        " false ",
        "0",
        "42",
        "-9223372036854775808",
        "9223372036854775807",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775809",
        "1.5",
        "-2.5e3",
        "1E2",
        "1e-400",
        R"("a\"b\\c\/d\b\f\n\r\t\u00e9\u20ac\ud83d\ude00")",
        "\"caf\xc3\xa9\"",
        "[]",
        "{}",
        R"({"b":[1,{"c":null}],"a":"x","a":"later"})",
        "[1,[2,[3,[4]]],{\"k\":{}}]",
    };
    for (const auto& text : documents) {
        auto read = read_any_text(text);
        ASSERT_TRUE(read) << text << ": " << read.error().joined();
        EXPECT_EQ(read->dump(), nlohmann::json::parse(text).dump()) << text;
        // The dump alone cannot tell number types apart: 42 prints the same whether it is held
        // signed or unsigned.
        EXPECT_EQ(read->type(), nlohmann::json::parse(text).type()) << text;
    }
}

TEST(JsonTextReaderTest, MalformedTextIsASyntaxError) {
    // A number too large for a double, 1e400, is refused, although 1e-400 is accepted above. The
    // surrogate cases cover a high half alone, a high half before an ordinary escape, and a low
    // half alone.
    const std::vector<std::string> documents = {
        "",
        "   ",
        "{",
        "[",
        "[1,]",
        "[1 2]",
        R"({"a":1,})",
        R"({"a" 1})",
        R"({a:1})",
        "{1:2}",
        "01",
        "-01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "tru",
        "nul",
        "True",
        "\"abc",
        R"("\x")",
        "\"a\x01b\"",
        R"("\ud800")",
        R"("\ud800\u0041")",
        R"("\udc00")",
        R"("\u12G4")",
        "\"\xff\"",
        "\"\xc3\"",
        "1e400",
        "-1e400",
        "[1]]" /* the extra bracket is content after the value */,
    };
    for (const auto& text : documents) {
        auto read = read_any_text(text);
        // Here the value is complete at the first closing bracket, so this one text expects the
        // other error kind.
        if (text == "[1]]") {
            EXPECT_TRUE(fails_with(read, JsonErrorKind::TrailingCharacters)) << text;
            continue;
        }
        EXPECT_TRUE(fails_with(read, JsonErrorKind::Syntax)) << text;
    }
}

TEST(JsonTextReaderTest, OnlyWhitespaceMayFollowTheValue) {
    EXPECT_TRUE(read_any_text(" \t\r\n[1] \n\t "));
    EXPECT_TRUE(fails_with(read_any_text("[1] x"), JsonErrorKind::TrailingCharacters));
    // What follows is refused even when it would be a valid value by itself.
    EXPECT_TRUE(fails_with(read_any_text("1 2"), JsonErrorKind::TrailingCharacters));
    EXPECT_TRUE(fails_with(read_any_text("{} }"), JsonErrorKind::TrailingCharacters));
}

TEST(JsonTextReaderTest, ErrorsSayWhereTheyHappened) {
    // Lines and columns count from 1: the third line is two blanks and then the x, hence column 3.
    auto read = read_any_text("[1,\n  2,\n  x]");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message().ends_with(" at line 3 column 3")) << read.error().message();

    // This text is valid JSON; the 5 fails because a string is wanted, and that error must carry a
    // position too.
    auto semantic = read_text<std::vector<std::string>>("[\"a\",\n 5]");
    ASSERT_FALSE(semantic);
    EXPECT_TRUE(semantic.error().message().ends_with(" at line 2 column 2")) << semantic.error().message();
}

TEST(JsonTextReaderTest, DeepNestingIsRefusedNotOverflowed) {
    // The brackets balance, so nothing but the depth can make this text fail.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(fails_with(read_any_text(deep), JsonErrorKind::Syntax));
    const std::string fine = std::string(200, '[') + std::string(200, ']');
    EXPECT_TRUE(read_any_text(fine));
}

// A skipped value is still checked for well-formedness.
TEST(JsonTextReaderTest, SkippedValuesMustBeWellFormed) {
    JsonTextReader reader(R"({"skip":[1,{"a":[true,null]},"x"],"next":[1,}})");
    auto head = reader.next_value();
    ASSERT_TRUE(head);
    ASSERT_EQ(**reader.next_member(), "skip");
    // Takes the whole nested array in one call; otherwise the following `next_member` would not
    // stand at "next".
    ASSERT_TRUE(reader.skip_value());
    ASSERT_EQ(**reader.next_member(), "next");
    EXPECT_TRUE(fails_with(reader.skip_value(), JsonErrorKind::Syntax));
}

// Reading at a position leaves the reader after the value, ready for more.
TEST(JsonTextReaderTest, ReadsAValueInsideALargerDocument) {
    JsonTextReader reader(R"({"count":3,"names":["a","b"],"tail":true})");
    ASSERT_TRUE(reader.next_value());
    ASSERT_EQ(**reader.next_member(), "count");
    EXPECT_EQ(*read<std::int64_t>(reader), 3);
    ASSERT_EQ(**reader.next_member(), "names");
    EXPECT_EQ(*read<std::vector<std::string>>(reader), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(**reader.next_member(), "tail");
    EXPECT_EQ(*read<bool>(reader), true);
    // One dereference unwraps the `Result`; the optional inside is empty at the end of the object.
    // The name checks above dereference twice to reach the string.
    EXPECT_FALSE(*reader.next_member());
    EXPECT_TRUE(reader.finish());
}

}  // namespace
}  // namespace marlinde::json
