/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and renders them as text. One EVP
 * context is held from construction on: update feeds it, and finish takes the digest and
 * initialises the same context again, so one hasher serves several inputs in turn. A failing
 * OpenSSL call ends the process through require.
 */
#include "backup/digest.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace marlinde::backup {

struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {

void require(bool done) {
    // The digest cannot fail for valid arguments; a failure means a broken library.
    if (!done) {
        std::fputs("fatal internal error: SHA-256 digest failed\n", stderr);
        std::abort();
    }
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->ctx = EVP_MD_CTX_new();
    require(context_->ctx && EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1);
}

// Defaulted here, where Context is complete, as the unique_ptr's deleter needs. A moved-from
// hasher holds no context and must not be fed or finished.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) require(EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) == 1);
}

void Sha256::update(std::string_view text) {
    update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) == 1 && length == digest.size());
    require(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1);
    return digest;
}

std::string sha256_hex(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    for (std::uint8_t byte : digest) {
        // High half first: 0xa5 gives "a", then "5".
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0f]);
    }
    return out;
}

}  // namespace marlinde::backup
