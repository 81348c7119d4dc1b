#include "core/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <string>

namespace marlinde {
namespace {

std::string utf8(UChar32 c) {
    char bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    return std::string(bytes, static_cast<std::size_t>(length));
}

// ICU's own string class, lower-casing in the root locale: the oracle.
std::string icu_lower(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

TEST(Unicode, LowerCasingMatchesIcuInTheRootLocale) {
    const std::vector<std::string> cases = {
        "",
        "Plain ASCII 123 !?",
        "\u0130stanbul",             // İ: i and a combining dot above
        "\u039f\u0394\u039f\u03a3",  // ΟΔΟΣ: final sigma
        "\u03a3\u0391 \u03a3",       // sigma inside and alone
        "Stra\u00dfe \u1e9e",        // ß stays, ẞ becomes ß
        "\u13a0\u13a1 \uab70",       // Cherokee
        "\U0001F600 \U00010400",     // outside the BMP: an emoji and Deseret
        "bad \xff byte \xc3",        // ill-formed: read as U+FFFD
        "\xed\xa0\x80 lone surrogate",
        "Mixed \u00c4\u00d6\u00dc abc",
    };
    for (const auto& text : cases) EXPECT_EQ(to_lower_full(text), icu_lower(text)) << text;
    // Every scalar value, a thousand at a time.
    std::string chunk;
    for (UChar32 c = 0; c <= 0x10ffff; ++c) {
        if (c >= 0xd800 && c <= 0xdfff) continue;
        chunk += utf8(c);
        if (c % 1000 == 999 || c == 0x10ffff) {
            ASSERT_EQ(to_lower_full(chunk), icu_lower(chunk)) << "near U+" << std::hex << c;
            chunk.clear();
        }
    }
}

TEST(Unicode, TrimmingRemovesExactlyTheWhiteSpaceCharacters) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  a b  ", "a b"},
        {"\u00a0\u3000name\u2028\u0085", "name"},
        {"\u200bname\u200b", "\u200bname\u200b"},  // zero width space is not white space
        {"\xff x \xc3", "\xff x \xc3"},            // ill-formed ends are not white space
        {" \xe2\x80", "\xe2\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    for (UChar32 c = 0; c <= 0x10ffff; ++c) {
        if (c >= 0xd800 && c <= 0xdfff) continue;
        const std::string text = " " + utf8(c) + "\u3000";
        ASSERT_EQ(trim_white_space(text).empty(), bool(u_isUWhiteSpace(c))) << std::hex << c;
    }
}

// ICU's own decoder is the oracle. Each sequence is tried at every offset in
// ASCII text, so that it falls before, across and after an eight-byte run.
TEST(Unicode, Utf8ValidityMatchesIcuAtEveryOffset) {
    auto icu_valid = [](std::string_view text) {
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        int32_t length = static_cast<int32_t>(text.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(s, i, length, c);
            if (c < 0) return false;
        }
        return true;
    };
    const std::vector<std::string> sequences = {
        "",     "a",        "\u00e9",       "\u4f1a",   "\U0001F600",       "\xff",
        "\xc3", "\xe4\xbc", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\x80",
    };
    for (const auto& sequence : sequences)
        for (std::size_t before = 0; before <= 17; ++before)
            for (std::size_t after : {0, 1, 7, 8, 9}) {
                std::string text = std::string(before, 'x') + sequence + std::string(after, 'y');
                SCOPED_TRACE(testing::Message() << "before " << before << " after " << after);
                EXPECT_EQ(is_valid_utf8(text), icu_valid(text));
            }
}

// Shortening counts characters, never cuts one apart, and marks only a text it cut.
TEST(Unicode, ShorteningKeepsWholeCharactersAndMarksTheCut) {
    const std::string ellipsis = "\u2026";
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc" + ellipsis},
        {"abc", 0, ellipsis},
        {"\u4f1a\u8bae\u8bb0\u5f55", 2, "\u4f1a\u8bae" + ellipsis},  // 3 bytes each
        {"a\U0001F600b", 2, "a\U0001F600" + ellipsis},               // 4 bytes
        {"\U0001F600\U0001F600", 2, "\U0001F600\U0001F600"},
        {"ab\xff\xff"
         "cd",
         3, "ab\xff" + ellipsis},  // an invalid byte is one
    };
    for (const auto& c : cases) EXPECT_EQ(shorten_to_scalar_values(c.text, c.limit), c.expected) << c.text;
}

}  // namespace
}  // namespace marlinde
