/*
 * Turns bytes into padded Base64 text and back, treating three bytes as one 24-bit number cut into
 * four 6-bit symbols. The encoder reads the alphabet, the decoder a reverse table built from it at
 * compile time. Decoding scans the whole text for bad characters, then checks the length, then
 * converts, so its loops can index the table without further checks.
 */
#include "core/assets/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace marlinde {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value -1 marks bytes outside the alphabet, "=" included. The loop ends at 64 to leave out
// the closing NUL of the string, and the index goes through unsigned char because plain char may
// be signed.
constexpr std::array<std::int8_t, 256> make_reverse_table() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kReverse = make_reverse_table();

Error invalid_symbol(unsigned char symbol, std::size_t offset) {
    return Error(fmt::format("invalid symbol {}, offset {}", static_cast<unsigned>(symbol), offset));
}

// Non-zero bits below the last whole byte: not the canonical encoding.
Error invalid_last_symbol(unsigned char symbol, std::size_t offset) {
    return Error(fmt::format("invalid last symbol {}, offset {}", static_cast<unsigned>(symbol), offset));
}

}  // namespace

std::string encode_base64(ByteView bytes) {
    // Filled with "=" in advance, so the tail writes symbols only: "f" gives v = 0x660000, symbols
    // 25 and 32, hence "Zg==".
    std::string out(base64_encoded_length(bytes.size()), '=');
    char* o = out.data();
    const std::uint8_t* in = bytes.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (left == 2) v |= std::uint32_t{in[i + 1]} << 8;
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (left == 2) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

Result<Bytes> decode_base64_strict(std::string_view text) {
    // Padding is one or two "=" closing the last quantum; anything else there,
    // or any character outside the alphabet, is refused where it stands.
    std::size_t padding = 0;
    // Counts two at most; a third "=" as in "Z===" stays among the symbols and is refused by the
    // scan.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t symbols = text.size() - padding;
    for (std::size_t i = 0; i < symbols; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (kReverse[c] >= 0) continue;
        if (c != '=') return invalid_symbol(c, i);
        // A "=" before the end: more padding than a quantum allows, or padding inside.
        for (std::size_t j = i; j < text.size(); ++j)
            if (text[j] != '=') return invalid_symbol(static_cast<unsigned char>(text[j]), j);
        return Error("invalid padding");
    }
    // From here on padding 2 means two symbols left over, padding 1 means three and padding 0
    // none; the output size and the tail branches rely on it.
    if (text.size() % 4 != 0) return Error("invalid input length");

    Bytes out(symbols / 4 * 3 + (padding == 1 ? 2 : padding == 2 ? 1 : 0));
    std::uint8_t* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    for (; i + 4 <= symbols; i += 4, o += 3) {
        std::uint32_t v = std::uint32_t(kReverse[in[i]]) << 18 | std::uint32_t(kReverse[in[i + 1]]) << 12 |
                          std::uint32_t(kReverse[in[i + 2]]) << 6 | std::uint32_t(kReverse[in[i + 3]]);
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
    }
    if (padding == 2) {
        std::uint32_t v = std::uint32_t(kReverse[in[i]]) << 18 | std::uint32_t(kReverse[in[i + 1]]) << 12;
        // Two symbols carry 12 bits for one byte, so the last four must be zero: "Zh==" gives v =
        // 0x661000 and is refused.
        if ((v & 0xffffu) != 0) return invalid_last_symbol(in[i + 1], i + 1);
        o[0] = static_cast<std::uint8_t>(v >> 16);
    } else if (padding == 1) {
        std::uint32_t v = std::uint32_t(kReverse[in[i]]) << 18 | std::uint32_t(kReverse[in[i + 1]]) << 12 |
                          std::uint32_t(kReverse[in[i + 2]]) << 6;
        // Three symbols carry 18 bits for two bytes: "Zm8=" gives 0x666F00 and passes, "Zm9="
        // gives 0x666F40 and is refused.
        if ((v & 0xffu) != 0) return invalid_last_symbol(in[i + 2], i + 2);
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

}  // namespace marlinde
