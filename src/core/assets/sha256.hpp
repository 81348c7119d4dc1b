#pragma once
// SHA-256: the digest of bytes in memory, an incremental hasher for streams
// (archive entries, files read in chunks), and the digest's text form.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/assets/bytes.hpp"

namespace marlinde {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256_digest(ByteView bytes);
// The SHA-256 digest as 64 lowercase hexadecimal digits.
std::string sha256_hex(ByteView bytes);
// Whether `text` is a digest's text form: exactly 64 lowercase hexadecimal
// digits, the only spelling a record may give, so that one file has one name.
bool is_sha256_hex(std::string_view text);
// A digest as 64 lowercase hexadecimal digits, most significant digit of each byte first.
std::string sha256_digest_hex(const Sha256Digest& digest);

// Feeds bytes piece by piece (OpenSSL's digest).
class Sha256Hasher {
public:
    Sha256Hasher();
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;
    ~Sha256Hasher();

    void update(ByteView bytes);
    void update(std::string_view text);
    // The digest of everything fed so far; the hasher starts afresh afterwards.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace marlinde
