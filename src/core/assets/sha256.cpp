/*
 * Computes SHA-256 in two interchangeable ways, through OpenSSL or through a portable
 * implementation, and writes digests as hexadecimal text. The one-shot path chooses by input
 * length and by whether libcrypto loads; the incremental hasher chooses once, in its constructor,
 * since it cannot know the total length in advance. In the portable code, update cuts the input
 * into 64-byte blocks, finish pads the last of them, and both feed the same block function. The
 * answer on whether the library loads is kept for the whole process.
 */
#include "core/assets/sha256.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "core/shared_libraries.hpp"

namespace marlinde {
namespace {

// OpenSSL's first digest in a process loads its providers and configuration,
// which costs a thousand times the hash of a short text (every store open
// hashes one). Short inputs are hashed here instead (FIPS 180-4), long ones
// by OpenSSL's hardware-accelerated code where its library loads.
constexpr std::size_t kShortInput = 4096;

constexpr std::array<std::uint32_t, 64> kRound{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Folds one 64-byte block into `state`. The caller must supply 64 readable bytes, and blocks must
// come in input order because each result is the start of the next.
void compress(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    // Words are read big-endian by shifts, so the result does not depend on the machine's byte
    // order: bytes 61 62 63 80 give 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    // Each further word mixes four earlier ones, so the order of the loop matters: w[16] comes
    // from w[0], w[1], w[9] and w[14]. Unsigned overflow is the intended addition modulo 2^32.
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // A copy, not a reference: the rounds change a to h while `state` keeps the old values that
    // the final addition needs.
    auto [a, b, c, d, e, f, g, h] = state;
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 =
            h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        std::uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The shift runs from h down to a so that each variable is read before it is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> added{a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) state[i] += added[i];
}

// SHA-256 of our own, fed piece by piece: the short inputs, and every input
// when OpenSSL's library cannot be loaded (the digest is the same, only
// slower on long inputs).
class PortableSha256 {
public:
    // Fills a partly filled block first, then compresses whole blocks straight from the input,
    // then keeps the rest. With 10 bytes buffered and 150 fed, 54 complete the block, 64 are
    // compressed in place and 32 stay buffered.
    void update(ByteView bytes) {
        const std::uint8_t* at = bytes.data();
        std::size_t left = bytes.size();
        length_ += left;
        if (buffered_ > 0) {
            const std::size_t taken = std::min(left, block_.size() - buffered_);
            std::copy_n(at, taken, block_.begin() + buffered_);
            buffered_ += taken;
            at += taken;
            left -= taken;
            // Leaves before the copy at the end, which assumes an empty buffer and would overwrite
            // the bytes just stored.
            if (buffered_ < block_.size()) return;
            compress(state_, block_.data());
            buffered_ = 0;
        }
        for (; left >= 64; at += 64, left -= 64) compress(state_, at);
        std::copy_n(at, left, block_.begin());
        buffered_ = left;
    }

    Sha256Digest finish() {
        // The rest, the 0x80 marker, zeros and the length in bits: one or two blocks.
        std::array<std::uint8_t, 128> tail{};
        std::copy_n(block_.begin(), buffered_, tail.begin());
        tail[buffered_] = 0x80;
        // The marker takes one byte and the length eight, so 55 buffered bytes still fit (55 + 1 +
        // 8 = 64) while 56 need a second block.
        const std::size_t tail_length = buffered_ < 56 ? 64 : 128;
        const std::uint64_t bits = length_ * 8;
        // Writes the length big-endian, from the last byte backwards. For "abc" it is 24 bits, so
        // tail[63] is 24 and the seven bytes before it are 0.
        for (int i = 0; i < 8; ++i) tail[tail_length - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
        for (std::size_t at = 0; at < tail_length; at += 64) compress(state_, tail.data() + at);
        Sha256Digest digest{};
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * k));
        *this = PortableSha256{};
        return digest;
    }

private:
    std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> block_{};
    // Stays below 64 between calls, so finish has room for the marker after the buffered bytes.
    std::size_t buffered_ = 0;
    // Total bytes fed, including those already compressed; finish turns it into bits.
    std::uint64_t length_ = 0;
};

Sha256Digest portable_sha256(ByteView bytes) {
    PortableSha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

// Whether OpenSSL's digests can be used: asked once, at the first long input.
bool openssl_loads() {
    // A failed load is remembered too, so later calls do not try again. Initialisation of a local
    // static is thread-safe.
    static const bool loads = require_libraries({"libcrypto.so."}).has_value();
    return loads;
}

void require(bool done) {
    // The digest cannot fail for valid arguments; a failure means a broken library.
    if (!done) {
        std::fputs("fatal internal error: SHA-256 digest failed\n", stderr);
        std::abort();
    }
}

}  // namespace

Sha256Digest sha256_digest(ByteView bytes) {
    // The length is tested first, so a process that hashes only short texts here never loads the
    // library. An input of exactly 4096 bytes still counts as short.
    if (bytes.size() <= kShortInput || !openssl_loads()) return portable_sha256(bytes);
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string sha256_hex(ByteView bytes) { return sha256_digest_hex(sha256_digest(bytes)); }

std::string sha256_digest_hex(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * digest.size());
    for (std::uint8_t byte : digest) {
        // High half first, and both halves are always written, so the byte 10 becomes "0a" and the
        // text keeps its length of 64.
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0f]);
    }
    return out;
}

// OpenSSL's digest, or ours when its library cannot be loaded.
struct Sha256Hasher::Context {
    // Null selects the portable hasher in update and finish; it is set only in the constructor, so
    // one hasher never mixes the two.
    EVP_MD_CTX* ctx = nullptr;
    PortableSha256 portable;
    ~Context() {
        // Without the library `ctx` stays null and no OpenSSL function is called.
        if (ctx) EVP_MD_CTX_free(ctx);
    }
};

Sha256Hasher::Sha256Hasher() : context_(std::make_unique<Context>()) {
    if (!openssl_loads()) return;
    context_->ctx = EVP_MD_CTX_new();
    require(context_->ctx && EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1);
}

// Defaulted here because Context is only declared in the header and unique_ptr needs the complete
// type to delete it. A moved-from hasher holds no context and may only be assigned to or
// destroyed.
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(ByteView bytes) {
    if (!context_->ctx) return context_->portable.update(bytes);
    if (!bytes.empty()) require(EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) == 1);
}

void Sha256Hasher::update(std::string_view text) {
    update(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Sha256Digest Sha256Hasher::finish() {
    if (!context_->ctx) return context_->portable.finish();
    Sha256Digest digest{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(context_->ctx, digest.data(), &length) == 1 && length == digest.size());
    // Initialises the context again for the next message; the portable hasher resets itself in its
    // own finish.
    require(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1);
    return digest;
}

}  // namespace marlinde
