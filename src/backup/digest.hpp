#pragma once
// Incremental SHA-256 and the digest text of backup archives.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace marlinde::backup {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text);
    // The digest of everything fed so far; the hasher starts afresh afterwards.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// 64 lowercase hexadecimal digits, most significant digit of each byte first.
std::string sha256_hex(const Sha256Digest& digest);

}  // namespace marlinde::backup
