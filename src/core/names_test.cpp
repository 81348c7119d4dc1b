/*
 * Checks the name rules through the two public validators, which share their checks and differ in
 * the subject their messages begin with. Space names run through a table covering limits, trimming
 * and lower-casing. Space type names get one input per message and one accepted name, enough to
 * show that the same rules apply under the other subject.
 */
#include "core/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlinde {
namespace {

// Repeats a whole byte sequence, which the count constructor of `std::string` cannot do for a
// character of several bytes.
std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// For a refused input, `name` and `normalized` are left empty and not compared.
struct NameCase {
    std::string label;
    std::string input;
    std::string expected_error;  // empty: accepted
    std::string name;
    std::string normalized;
};

TEST(NamesTest, SpaceNameRules) {
    const std::string han = "\xE6\xBC\xA2";  // U+6F22, three bytes
    // The order of checks decides the blank cases: 1024 spaces pass the byte limit and are then
    // found empty, 2000 stop at the limit. Eighty Han characters take 240 bytes yet pass, since
    // the second limit counts characters. Some literals are split after an escape because the next
    // letter is a hex digit: B directly after \xA0 would be read as part of the escape.
    const std::vector<NameCase> cases = {
        {"plain", "Alpha", "", "Alpha", "alpha"},
        {"ascii blanks trimmed", " \t Alpha Beta \n", "", "Alpha Beta", "alpha beta"},
        {"1025 bytes is too long even if trimming would shorten it", "x" + std::string(1024, ' '),
         "space name is too long", "", ""},
        {"2000 spaces is too long, not empty", std::string(2000, ' '), "space name is too long", "", ""},
        {"1024 spaces is empty", std::string(1024, ' '), "space name cannot be empty", "", ""},
        {"empty", "", "space name cannot be empty", "", ""},
        {"only unicode white space", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", "space name cannot be empty", "", ""},
        {"80 three-byte characters", repeat(han, 80), "", repeat(han, 80), repeat(han, 80)},
        {"81 three-byte characters", repeat(han, 81), "space name cannot be longer than 80 characters", "", ""},
        {"80 characters after trimming", "  " + repeat("a", 80) + "  ", "", repeat("a", 80), repeat("a", 80)},
        {"no-break spaces trimmed", "\xC2\xA0Notes\xC2\xA0", "", "Notes", "notes"},
        {"ideographic spaces trimmed", "\xE3\x80\x80Notes\xE3\x80\x80", "", "Notes", "notes"},
        {"inner white space kept",
         "A\xC2\xA0"
         "B",
         "",
         "A\xC2\xA0"
         "B",
         "a\xC2\xA0"
         "b"},
        {"zero-width space is not white space", "\xE2\x80\x8BNotes\xE2\x80\x8B", "", "\xE2\x80\x8BNotes\xE2\x80\x8B",
         "\xE2\x80\x8Bnotes\xE2\x80\x8B"},
        // Capital and small spellings of one name meet in the same normalized form.
        {"capital U with diaeresis folds",
         "\xC3\x9C"
         "BER",
         "",
         "\xC3\x9C"
         "BER",
         "\xC3\xBC"
         "ber"},
        {"small u with diaeresis unchanged",
         "\xC3\xBC"
         "ber",
         "",
         "\xC3\xBC"
         "ber",
         "\xC3\xBC"
         "ber"},
        // ΟΔΟΣ: the closing sigma becomes the final form ς, the inner ones σ.
        {"final sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        {"sigma inside a word", "\xCE\xA3\xCE\x91", "", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
    };
    for (const auto& c : cases) {
        auto result = validate_space_name(c.input);
        if (c.expected_error.empty()) {
            // Stops the test here on failure, because the lines below read the value, which exists
            // only on success.
            ASSERT_TRUE(result) << c.label << ": " << result.error().joined();
            EXPECT_EQ(result->name, c.name) << c.label;
            EXPECT_EQ(result->normalized_name, c.normalized) << c.label;
        } else {
            ASSERT_FALSE(result) << c.label;
            // Comparing the whole chain also proves that the error holds this one message and no
            // further cause.
            EXPECT_EQ(result.error().chain(), std::vector<std::string>{c.expected_error}) << c.label;
        }
    }
}

TEST(NamesTest, SpaceTypeNamesUseTheirOwnMessages) {
    // One input for each check, in the order they run: 1025 bytes break the byte limit, blanks
    // trim to nothing, and 81 letters pass the byte limit but exceed 80 characters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(1025, 'a'), "space type name is too long"},
        {" \xE3\x80\x80 ", "space type name cannot be empty"},
        {std::string(81, 'a'), "space type name cannot be longer than 80 characters"},
    };
    for (const auto& [input, message] : cases) {
        auto result = validate_space_type_name(input);
        ASSERT_FALSE(result) << message;
        EXPECT_EQ(result.error().chain(), std::vector<std::string>{message});
    }
    auto ok = validate_space_type_name(" Research ");
    ASSERT_TRUE(ok);
    // Compares both fields at once: the trimmed text keeps its capital, the normalized form does
    // not.
    EXPECT_EQ(*ok, (ValidatedName{"Research", "research"}));
}

}  // namespace
}  // namespace marlinde
