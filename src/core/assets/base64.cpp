#include "core/assets/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace marlinde {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

}  // namespace

std::string encode_base64(ByteView bytes) {
    std::string out;
    out.reserve(base64_encoded_length(bytes.size()));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    std::size_t left = bytes.size() - i;
    if (left == 1) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (left == 2) {
        std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

Result<Bytes> decode_base64_strict(std::string_view text) {
    // Symbols first, so a stray character is reported where it stands.
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            if (padding == 0 && i + 2 < text.size()) {
                // Padding may only fill the last one or two places of the final quantum.
                for (std::size_t j = i; j < text.size(); ++j)
                    if (text[j] != '=') return invalid_symbol(static_cast<unsigned char>(text[j]), j);
                return Error("invalid padding");
            }
            ++padding;
            continue;
        }
        if (padding > 0) return invalid_symbol(c, i);
        if (kReverse[c] < 0) return invalid_symbol(c, i);
    }
    if (text.size() % 4 != 0) return Error("invalid input length");
    if (padding > 2) return Error("invalid padding");

    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t pad = last ? padding : 0;
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4 - pad; ++j) v |= std::uint32_t(kReverse[static_cast<unsigned char>(text[i + j])])
                                                     << (18 - 6 * j);
        if (pad == 2 && (v & 0x00ffffu) != 0)
            return Error(fmt::format("invalid last symbol {}, offset {}",
                                     static_cast<unsigned>(static_cast<unsigned char>(text[i + 1])), i + 1));
        if (pad == 1 && (v & 0x0000ffu) != 0)
            return Error(fmt::format("invalid last symbol {}, offset {}",
                                     static_cast<unsigned>(static_cast<unsigned char>(text[i + 2])), i + 2));
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace marlinde
