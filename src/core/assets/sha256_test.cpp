/*
 * Checks the digests against published values, against OpenSSL called directly, and the
 * incremental hasher against the one-shot function. The inputs are generated by fixed formulas, so
 * a failure repeats exactly, and the lengths are chosen around block, padding and switch
 * boundaries.
 */
#include "core/assets/sha256.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace marlinde {
namespace {

// Borrows the string's bytes, so the string must outlive the view; a temporary lasts to the end of
// its full expression.
ByteView view(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Sha256, DigestTextKeepsLeadingZeros) {
    Sha256Digest digest{};
    digest[0] = 10;
    digest[31] = 0xff;
    EXPECT_EQ(sha256_digest_hex(digest), "0a" + std::string(60, '0') + "ff");
}

// Fed in pieces of any size, the hasher gives the one-shot digest, and starts afresh after each.
TEST(Sha256, TheHasherAgreesWithTheDigestOfTheWholeAndStartsAfresh) {
    std::string text;
    // 37 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (int i = 0; i < 10000; ++i) text.push_back(static_cast<char>((i * 37 + 11) % 256));
    Sha256Hasher hasher;
    // Sizes around 64 leave the block buffer partly filled, exactly full and overfull. One hasher
    // serves every size, so leftover state would spoil the next round.
    for (std::size_t piece : {1u, 63u, 64u, 65u, 4096u, 5000u}) {
        for (std::size_t at = 0; at < text.size(); at += piece) hasher.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(hasher.finish(), sha256_digest(view(text))) << piece;
    }
    hasher.update(view("abc"));
    EXPECT_EQ(sha256_digest_hex(hasher.finish()), sha256_hex(view("abc")));
    // Nothing was fed since the last finish, so only a true reset gives the digest of empty input.
    EXPECT_EQ(sha256_digest_hex(hasher.finish()), sha256_hex(view("")));
}

TEST(Sha256, KnownDigests) {
    // The 56-byte text is the shortest length whose padding needs a second block; the million
    // bytes lie above the short-input threshold.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(sha256_hex(view(text)), digest) << text.size();
}

// Short inputs are hashed by our own code, long ones by OpenSSL: both agree at
// every length where padding spills into a second block and around the switch.
TEST(Sha256, AgreesWithOpenSslAtEveryPaddingAndSwitchLength) {
    std::string text;
    for (int i = 0; i < 4300; ++i) text.push_back(static_cast<char>((i * 131 + 7) % 251));
    auto reference = [](ByteView bytes) {
        Sha256Digest digest{};
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
        return digest;
    };
    for (std::size_t length = 0; length <= text.size(); ++length) {
        // Tests every length up to 200 and from 4000 to 4200, which surrounds the switch at 4096,
        // and elsewhere only multiples of 61 to save time.
        if (length > 200 && (length < 4000 || length > 4200) && length % 61 != 0) continue;
        auto bytes = view(text).first(length);
        ASSERT_EQ(sha256_digest(bytes), reference(bytes)) << length;
    }
}

}  // namespace
}  // namespace marlinde
