#pragma once
// Verification of minisign signatures (Ed25519 over the file, "Ed", or over
// its BLAKE2b-512 hash, "ED"), with the key id and the signature of the
// trusted comment checked. Every fault fails the check: there is no way to
// skip it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/assets/bytes.hpp"
#include "core/error.hpp"

namespace marlinde::updates {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The Base64 of a public-key file (the updater setting), a public-key file's
// text, or its key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// The Base64 of a signature file (the feed's `signature`), or the file's text.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Whether libsodium can be called; the error names the library that cannot
// be loaded. The update install asks before it downloads anything.
Result<void> require_signature_library();

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, ByteView message);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace marlinde::updates
