/*
 * Pins the exact bytes the JSON writers produce and the limits of parse_json. Fixed tables state
 * the expected text for escapes, ill-formed UTF-8 and numbers. Since records and generic values
 * take different code paths for strings, the same inputs are also sent through both
 * append_json_string and to_compact_json, and the results must be identical. The last test covers
 * the nesting bound and the error messages.
 */
#include "core/json/json_text.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace marlinde::json {
namespace {

std::string as_json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

TEST(JsonTextTest, EscapesOnlyWhatTheRuleEscapes) {
    struct Case {
        std::string input;
        std::string written;
    };
    // A NUL needs the constructor with a length, as a plain literal would end before it. The
    // solidus and 0x7f are listed because they must stay unescaped.
    const std::vector<Case> cases = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
        {"a/b", R"("a/b")"},
        {"\x7f", "\"\x7f\""},
        {" ", R"(" ")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"line\nquote\"\xc3\xa9", "\"line\\nquote\\\"\xc3\xa9\""},
    };
    for (const auto& c : cases) EXPECT_EQ(as_json_string(c.input), c.written) << c.written;
}

// Record texts and generic values must agree byte for byte, also on text that
// is not UTF-8: each ill-formed sequence becomes one U+FFFD.
TEST(JsonTextTest, IllFormedUtf8IsReplacedLikeGenericValues) {
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        std::string input;
        std::string written;
    };
    // Bytes that could still have begun a character count as one sequence, so E2 82 gives a single
    // U+FFFD. Where the second byte is already impossible, every byte is replaced by itself: ED A0
    // 80 gives three and F4 90 80 80 gives four.
    const std::vector<Case> cases = {
        {"a\x80z", "\"a" + fffd + "z\""},
        {"\xff", "\"" + fffd + "\""},
        {"\xe2\x82", "\"" + fffd + "\""},                    // cut short at the end
        {"\xe2\x82z", "\"" + fffd + "z\""},                  // cut short before a letter
        {"\xc0\xaf", "\"" + fffd + fffd + "\""},             // overlong
        {"\xed\xa0\x80", "\"" + fffd + fffd + fffd + "\""},  // surrogate
        {"\xf4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
        {"\xf0\x9f\x98", "\"" + fffd + "\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(as_json_string(c.input), c.written);
        // The generic writer must meet the same table, so a change in how it groups bad bytes
        // shows up here and not as a difference between records and payloads.
        EXPECT_EQ(to_compact_json(nlohmann::json(c.input)), c.written);
    }
}

// The writer looks at eight bytes at a time: every character that needs care
// is tried at every offset around such a run, against the generic writer, and
// the well-formed form accepts exactly the texts the strict generic writer does.
TEST(JsonTextTest, EightByteRunsAgreeWithTheGenericWriterAtEveryOffset) {
    // Many pieces sit right beside a boundary of the scan: 0x1f and the space around the end of
    // the control characters, ! and # around the quotation mark, [ and ] around the reverse
    // solidus, 0x7f just below the first non-ASCII byte. The rest are whole, cut short, overlong
    // and surrogate sequences, and one piece mixes both escapes with a character.
    const std::vector<std::string> pieces = {"\"",
                                             "\\",
                                             "\n",
                                             std::string("\0", 1),
                                             "\x01",
                                             "\x1f",
                                             " ",
                                             "!",
                                             "#",
                                             "[",
                                             "]",
                                             "~",
                                             "\x7f",
                                             "\xc3\xa9",
                                             "\xe4\xbc\x9a",
                                             "\xf0\x9f\x98\x80",
                                             "\xff",
                                             "\x80",
                                             "\xe4\xbc",
                                             "\xed\xa0\x80",
                                             "\xc0\xaf",
                                             "\"\xe4\xbc\x9a\\"};
    // Up to 17 leading letters move the piece through two whole words and into a third. The scan
    // starts anew after the first piece, so 7, 8 and 9 letters put the second one on the last byte
    // of a word, on the first byte of the next, and one further. The second piece also ends the
    // text, which tries sequences cut off by the end.
    for (const auto& piece : pieces)
        for (std::size_t before = 0; before <= 17; ++before)
            for (std::size_t after : {0, 1, 7, 8, 9}) {
                const std::string text = std::string(before, 'x') + piece + std::string(after, 'y') + piece;
                SCOPED_TRACE(::testing::Message() << "piece " << ::testing::PrintToString(piece) << " before " << before
                                                  << " after " << after);
                EXPECT_EQ(as_json_string(text), to_compact_json(nlohmann::json(text)));
                std::string strict;
                bool well_formed = true;
                try {
                    // The strict handler throws on ill-formed UTF-8, so the exception itself is
                    // the expected answer for append_well_formed_json_string.
                    strict = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
                } catch (const nlohmann::json::exception&) {
                    well_formed = false;
                }
                std::string checked;
                ASSERT_EQ(append_well_formed_json_string(checked, text), well_formed);
                // After a refusal `checked` holds just a part of the string, so the texts are
                // compared for accepted input alone.
                if (well_formed) {
                    EXPECT_EQ(checked, strict);
                }
            }
}

TEST(JsonTextTest, IntegersArePlainDecimal) {
    std::string out;
    // The extremes have the most digits, and the smallest value has no positive counterpart in 64
    // bits. The unsigned maximum does not fit the signed function, hence the separate call for it.
    append_json_integer(out, std::numeric_limits<std::int64_t>::min());
    out += ' ';
    append_json_integer(out, std::numeric_limits<std::int64_t>::max());
    out += ' ';
    append_json_integer(out, 0);
    out += ' ';
    append_json_integer(out, -5);
    out += ' ';
    append_json_unsigned(out, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(out, "-9223372036854775808 9223372036854775807 0 -5 18446744073709551615");
}

TEST(JsonTextTest, GenericValuesAreCompactAndSortedByBytes) {
    // Members are added out of order on purpose. By byte value B (0x42) comes before _ (0x5f),
    // then a, b, and last the name starting with 0xc3; the nested object is sorted in the same
    // way.
    nlohmann::json value = nlohmann::json::object();
    value["b"] = 1;
    value["\xc3\xa9"] = true;
    value["a"] = nlohmann::json::array({nullptr, "x/y", -2});
    value["B"] = nlohmann::json::object({{"z", 1}, {"_", 2}});
    value["_"] = "tab\there";
    EXPECT_EQ(to_compact_json(value),
              "{\"B\":{\"_\":2,\"z\":1},\"_\":\"tab\\there\",\"a\":[null,\"x/y\",-2],\"b\":1,\"\xc3\xa9\":true}");
}

TEST(JsonTextTest, GenericValueWithIllFormedKeyDoesNotThrow) {
    nlohmann::json value = nlohmann::json::object();
    // The bad bytes are in a name and in a value, as both are written as strings; the lone 0xc3 is
    // a character cut off by the end.
    value["k\xff"] = "v\xc3";
    EXPECT_EQ(to_compact_json(value), "{\"k\xef\xbf\xbd\":\"v\xef\xbf\xbd\"}");
}

TEST(JsonTextTest, ObjectWriterSeparatesMembersAndWritesNulls) {
    // The bracket already in the text shows that the writer appends and does not clear.
    std::string out = "[";
    JsonObjectWriter object(out);
    object.string("name", "x");
    object.optional_string("gone", std::nullopt);
    object.optional_integer("seq", 7);
    object.optional_integer("none", std::nullopt);
    object.boolean("flag", false);
    // The record's own members keep the order of the calls, while the payload, given as b then a,
    // comes out sorted.
    object.value("payload", nlohmann::json::object({{"b", 1}, {"a", 2}}));
    object.close();
    out += "]";
    EXPECT_EQ(out, R"([{"name":"x","gone":null,"seq":7,"none":null,"flag":false,"payload":{"a":2,"b":1}}])");
}

TEST(JsonTextTest, ParsingRefusesNestingPastTheReadersBound) {
    // nested(2) is "[[]]": the depth counts the innermost, empty array too.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto deepest = parse_json(nested(256));
    ASSERT_TRUE(deepest) << deepest.error().joined();
    EXPECT_EQ(to_compact_json(*deepest), nested(256));
    // 257 is the first depth refused; 100000 checks that a text far past the bound also ends in an
    // ordinary error.
    for (std::size_t depth : {257u, 100000u}) {
        auto refused = parse_json(nested(depth));
        ASSERT_FALSE(refused) << depth;
        EXPECT_EQ(refused.error().message(), "JSON nested deeper than 256 levels");
    }
    // Other faults keep the parser's own message.
    auto broken = parse_json("[1,");
    ASSERT_FALSE(broken);
    // Comparing the prefix pins the kind of error and leaves the parser's wording after it free.
    EXPECT_TRUE(broken.error().message().starts_with("[json.exception.parse_error.101]")) << broken.error().message();
}

}  // namespace
}  // namespace marlinde::json
