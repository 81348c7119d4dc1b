/*
 * Trims, lower-cases, counts, shortens and validates UTF-8 text, using ICU for what lies beyond
 * ASCII. The scanning functions share one pattern: U8_NEXT decodes at an index, moves the index
 * past what it read and yields a negative value for an ill-formed sequence. Each function then
 * decides what such a sequence means: not white space, one character, a replacement or a failed
 * check.
 */
#include "core/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace marlinde {
namespace {

// ASCII text, the common case, is answered without ICU: the command-line
// program then never loads it for such text.
bool is_ascii(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// White_Space within ASCII: tab, line feed, vertical tab, form feed, carriage
// return and space.
bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// Moves `at` past the character whether or not it is white space, so the caller passes a copy.
// `at` must be below length, as the first byte is read unchecked.
bool is_white_space_at_start(const uint8_t* s, int32_t& at, int32_t length) {
    if (s[at] < 0x80) return is_ascii_white_space(s[at++]);
    UChar32 c;
    U8_NEXT(s, at, length, c);
    return c >= 0 && u_isUWhiteSpace(c);
}

// The mirror image, stepping back from `end`, which must be above 0.
bool is_white_space_at_end(const uint8_t* s, int32_t& end) {
    if (s[end - 1] < 0x80) return is_ascii_white_space(s[--end]);
    UChar32 c;
    U8_PREV(s, 0, end, c);
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        if (!is_white_space_at_start(s, next, length)) break;
        // The step is kept only once the character proved to be white space. The result is a view
        // into the caller's text, so it lives no longer than that text does.
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        if (!is_white_space_at_end(s, previous)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string to_lower_full(std::string_view text) {
    if (is_ascii(text)) return to_lower_ascii(text);
    // Through UTF-16, ill-formed input read as U+FFFD, in the root locale.
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    const auto length = static_cast<int32_t>(text.size());
    // This call with no buffer only measures. It sets units and leaves an overflow error in
    // status, which must be cleared because ICU functions do nothing when handed a failed status.
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), length, 0xfffd, nullptr, &status);
    std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), units + 1, &units, text.data(), length, 0xfffd, nullptr, &status);
    // On an ICU failure the text comes back with its case unchanged; the caller gets no other
    // signal.
    if (U_FAILURE(status)) return std::string(text);
    // Lower-casing can lengthen the text (İ becomes i and a combining dot).
    std::vector<UChar> lowered(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    int32_t lowered_units =
        u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(), units, "root", &status);
    // "İİ" is 2 units and gets a buffer of 3, but its lower-case form needs 4. ICU reports that
    // length, so the second attempt has room.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lowered.resize(static_cast<std::size_t>(lowered_units) + 1);
        status = U_ZERO_ERROR;
        lowered_units =
            u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(), units, "root", &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so this size is enough; the surplus is trimmed below.
    std::string out(static_cast<std::size_t>(lowered_units) * 3, '\0');
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &bytes, lowered.data(), lowered_units, 0xfffd,
                       nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

std::size_t count_scalar_values(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    std::size_t count = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        ++count;
    }
    return count;
}

std::string shorten_to_scalar_values(std::string_view text, std::size_t limit) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t end = 0;
    for (std::size_t count = 0; end < length && count < limit; ++count) {
        UChar32 c;
        U8_NEXT(s, end, length, c);
    }
    // Compares bytes reached, not characters counted: "abcd" with limit 3 stops at byte 3 of 4 and
    // is marked, while "abc" ends at 3 of 3 and comes back unmarked. With limit 0, a text that is
    // not empty becomes the mark alone.
    if (static_cast<std::size_t>(end) == text.size()) return std::string(text);
    std::string shortened(text.substr(0, static_cast<std::size_t>(end)));
    shortened += "\u2026";
    return shortened;
}

std::string with_replacement_characters(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    std::string out;
    // A single bad byte grows by two when replaced, so the spare 16 bytes cover eight of them
    // before the string must reallocate.
    out.reserve(text.size() + 16);
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    // Every column read goes through here, and most texts are ASCII: their
    // words are or-ed together and looked at once.
    std::uint64_t high = 0;
    // The whole words end here: for 20 bytes this is 16, and the last 4 are or-ed in singly. Those
    // land in the lowest byte of `high`, which the mask also tests.
    int32_t words = length / 8 * 8;
    for (int32_t i = 0; i < words; i += 8) {
        std::uint64_t word;
        // memcpy reads the word without requiring s + i to be aligned. Byte order does not matter,
        // since the mask tests the top bit of each byte.
        std::memcpy(&word, s + i, 8);
        high |= word;
    }
    for (int32_t i = words; i < length; ++i) high |= s[i];
    if ((high & 0x8080808080808080ull) == 0) return true;
    for (int32_t i = 0; i < length;) {
        // A run of ASCII is passed over eight bytes at a time.
        std::uint64_t word = 0;
        // The length test must come first, as it keeps the eight-byte read inside the text.
        if (length - i >= 8 && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Overlong forms, surrogates, values above U+10FFFF and sequences cut short all decode as
        // negative.
        if (c < 0) return false;
    }
    return true;
}

// Works bytewise on UTF-8, because the bytes of a multi-byte character lie outside A-Z and stay as
// they are. The length does not change.
std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace marlinde
