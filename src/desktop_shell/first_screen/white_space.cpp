/*
 * Trims and collapses white space in one pass over UTF-8 bytes: a helper measures the white space
 * at the current position, and the loop skips it or copies one byte. A run is only remembered when
 * met and written as a blank once more text follows.
 */
#include "desktop_shell/first_screen/white_space.hpp"

namespace marlinde::desktop_shell {

namespace {

// The length of the white space that starts `text`, or 0.
std::size_t white_space_at(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    const unsigned char first = byte(0);
    if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
    // The lead bytes tested here and below are never continuation bytes in UTF-8, so stepping
    // through a character byte by byte cannot match in its middle.
    if (first == 0xC2 && text.size() >= 2 && byte(1) == 0xA0) return 2;  // U+00A0
    if (text.size() < 3) return 0;
    const unsigned second = byte(1);
    const unsigned third = byte(2);
    if (first == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
    if (first == 0xE2 && second == 0x80 && (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF))
        return 3;                                                     // U+2000-200A, U+2028, U+2029, U+202F
    if (first == 0xE2 && second == 0x81 && third == 0x9F) return 3;  // U+205F
    if (first == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
    if (first == 0xEF && second == 0xBB && third == 0xBF) return 3;  // U+FEFF
    return 0;
}

}  // namespace

std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool pending_blank = false;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t space = white_space_at(text.substr(at)); space > 0) {
            // False while nothing is written, which drops leading blanks; a run at the end stays
            // pending and is never written.
            pending_blank = !out.empty();
            at += space;
            continue;
        }
        if (pending_blank) out += ' ';
        pending_blank = false;
        out += text[at++];
    }
    return out;
}

}  // namespace marlinde::desktop_shell
