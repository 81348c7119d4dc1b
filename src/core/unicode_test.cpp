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
        "\u0130stanbul",                 // İ: i and a combining dot above
        "\u039f\u0394\u039f\u03a3",      // ΟΔΟΣ: final sigma
        "\u03a3\u0391 \u03a3",           // sigma inside and alone
        "Stra\u00dfe \u1e9e",            // ß stays, ẞ becomes ß
        "\u13a0\u13a1 \uab70",           // Cherokee
        "\U0001F600 \U00010400",         // outside the BMP: an emoji and Deseret
        "bad \xff byte \xc3",            // ill-formed: read as U+FFFD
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
        {"\xff x \xc3", "\xff x \xc3"},              // ill-formed ends are not white space
        {" \xe2\x80", "\xe2\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    for (UChar32 c = 0; c <= 0x10ffff; ++c) {
        if (c >= 0xd800 && c <= 0xdfff) continue;
        const std::string text = " " + utf8(c) + "\u3000";
        ASSERT_EQ(trim_white_space(text).empty(), bool(u_isUWhiteSpace(c))) << std::hex << c;
    }
}

}  // namespace
}  // namespace marlinde
