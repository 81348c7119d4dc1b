/*
 * Converts between bytes and the text forms used in tokens, URLs and PKCE, and compares secrets. A
 * PKCE challenge runs through several steps: the hash arrives as hexadecimal text, is turned back
 * into bytes and then written as URL-safe Base64. The functions keep no state.
 */
#include "encoding.hpp"

#include <algorithm>
#include <cstdint>

#include "core/assets/base64.hpp"
#include "core/assets/sha256.hpp"
#include "core/ids.hpp"

namespace marlinde::sync_backend {
namespace {

// Takes lowercase digits only: '7' gives 7 and 'c' gives 12, while 'C' would give a wrong value.
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

ByteView bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

std::string encode_base64_url(ByteView bytes) {
    std::string text = encode_base64(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    std::ranges::replace(text, '+', '-');
    std::ranges::replace(text, '/', '_');
    return text;
}

// The challenge encodes the 32 raw hash bytes, not their 64 hex digits, which makes it 43
// characters long.
std::string pkce_challenge(std::string_view verifier) {
    std::string hex = sha256_hex(bytes_of(verifier));
    Bytes digest;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        digest.push_back(static_cast<std::uint8_t>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])));
    return encode_base64_url(digest);
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Unsigned, because a negative char would make the shift below index before kHex. "@" is
        // 0x40 and becomes "%40".
        auto byte = static_cast<unsigned char>(c);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
    return out;
}

std::string random_token() {
    // Two version 4 UUIDs from the operating system's random source.
    return make_id("t", IdForm::Compact).substr(2) + make_id("t", IdForm::Compact).substr(2);
}

bool same_secret(std::string_view given, std::string_view expected) {
    // Records unequal lengths up front; "abab" against "ab" would otherwise match, as the index
    // wraps round.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i % std::max<std::size_t>(expected.size(), 1)]);
    return difference == 0 && !expected.empty();
}

}  // namespace marlinde::sync_backend
