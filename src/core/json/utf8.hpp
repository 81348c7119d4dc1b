#pragma once
// UTF-8 well-formedness, shared by the JSON writer (which replaces ill-formed
// bytes) and the text reader (which refuses them).
#include <cstddef>
#include <string_view>

namespace marlinde::json {

struct Utf8Step {
    bool valid = false;
    // A well-formed sequence's length, or the length of the maximal ill-formed
    // prefix (at least 1) that one replacement character stands for.
    std::size_t length = 0;
};

// Examines the sequence that starts at `at` (< text.size()). Inline: the JSON
// writer calls it for every character beyond ASCII.
inline Utf8Step utf8_step(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {true, 1};

    // Length and the allowed range of the second byte, after the table of
    // well-formed byte sequences; later bytes are always 80..BF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {false, 1};
    }

    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) return {false, k};
        const unsigned char b = byte(at + k);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return {false, k};
    }
    return {true, length};
}

}  // namespace marlinde::json
