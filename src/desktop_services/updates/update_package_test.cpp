/*
 * Runs verify_update_package against real minisign output. The suite setup makes two key pairs and
 * signs one package three ways, and the tests share these results without changing them. Accepted
 * forms of signature and key come first, then a table of faults, each with the message it must
 * give. The key id text is tested apart, with fixed bytes, because it needs no keys.
 */
#include "desktop_services/updates/update_package.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/testing/minisign_tool.hpp"
#include "desktop_services/updates/minisign.hpp"

namespace marlinde::updates {
namespace {

using testing::feed_signature;
using testing::read_text;

// Keys and signatures are made once with minisign for the whole suite.
class UpdateSignature : public ::testing::Test {
protected:
    // Both keys must exist before the signing calls. The last argument picks the signature form:
    // false gives the prehashed one, true the legacy one.
    static void SetUpTestSuite() {
        dir_ = new marlinde::testing::TempDir();
        key_ = testing::make_minisign_key(dir_->path(), "updater");
        other_key_ = testing::make_minisign_key(dir_->path(), "other");
        const auto package = dir_->path() / "marlinde_1.2.0_amd64.AppImage";
        testing::write_text(package, kPackage);
        prehashed_ = testing::sign_with_minisign(key_, package, false);
        legacy_ = testing::sign_with_minisign(key_, package, true);
        by_other_key_ = testing::sign_with_minisign(other_key_, package, false);
    }
    // The directory lives until the last test has run, since one test still reads the public key
    // file.
    static void TearDownTestSuite() { delete dir_; }

    // Takes the signature file as minisign wrote it and puts it into the feed's form first; tests
    // that need a malformed feed text call verify_update_package directly.
    static Result<VerifiedPackage> verify(std::string_view package, std::string_view signature_file) {
        return verify_update_package(std::string(package), feed_signature(std::string(signature_file)), key_.setting());
    }

    // The literal is split after \x7f because E is a hex digit: written together, the escape would
    // run on and take in the E.
    static constexpr std::string_view kPackage =
        "\x7f"
        "ELF package bytes of version 1.2.0";
    static inline marlinde::testing::TempDir* dir_ = nullptr;
    static inline testing::MinisignKeyPair key_, other_key_;
    static inline std::string prehashed_, legacy_, by_other_key_;
};

TEST_F(UpdateSignature, PrehashedAndLegacySignaturesVerify) {
    auto prehashed = verify(kPackage, prehashed_);
    ASSERT_TRUE(prehashed) << prehashed.error().joined();
    // The verified package must hand back the same bytes that went in, including the unprintable
    // first one.
    EXPECT_EQ(std::string(prehashed->bytes().begin(), prehashed->bytes().end()), kPackage);
    auto legacy = verify(kPackage, legacy_);
    ASSERT_TRUE(legacy) << legacy.error().joined();
    // The two forms really differ: "ED" signs the hash, "Ed" the file.
    EXPECT_TRUE(parse_minisign_signature(prehashed_)->prehashed);
    EXPECT_FALSE(parse_minisign_signature(legacy_)->prehashed);
}

// Printed as minisign prints it in a key file's comment: a number, so without
// leading zeros.
TEST(UpdateSignatureKeyId, IsPrintedAsMinisignPrintsIt) {
    struct Case {
        std::array<std::uint8_t, 8> id;
        std::string text;
    };
    // The id is stored with its lowest byte first, so 6F, the first byte, ends the text. In the
    // second case the top byte 0D loses only its zero digit, leaving 15 digits, and an id of zero
    // still prints one digit.
    const Case cases[] = {
        {{0x6F, 0xE8, 0x05, 0x39, 0xED, 0x93, 0x2D, 0xD2}, "D22D93ED3905E86F"},
        {{0x6F, 0xE8, 0x05, 0x39, 0xED, 0x93, 0x2D, 0x0D}, "D2D93ED3905E86F"},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(key_id_text(c.id), c.text);
}

TEST_F(UpdateSignature, KeyGivenAsFileTextOrKeyLineVerifiesToo) {
    const std::string file = read_text(key_.public_key_file);
    // Takes what lies between the first and the last newline, which needs a comment line, a key
    // line and a closing newline. For "c\nK\n" the newlines are at 1 and 3, so one character from
    // position 2 is taken: "K".
    const std::string key_line = file.substr(file.find('\n') + 1, file.rfind('\n') - file.find('\n') - 1);
    for (const std::string& form : {file, key_line}) {
        auto verified = verify_update_package(std::string(kPackage), feed_signature(prehashed_), form);
        EXPECT_TRUE(verified) << form;
    }
    // The id printed in the key file's comment is the one read from the key.
    EXPECT_NE(file.find(key_id_text(parse_minisign_public_key(file)->key_id)), std::string::npos) << file;
}

TEST_F(UpdateSignature, EveryFaultFailsTheCheck) {
    std::string tampered(kPackage);
    // Position 5 is the "p" of "package", which becomes "q"; the length stays the same.
    tampered[5] ^= 0x01;
    std::string comment_changed = prehashed_;
    // The replacement is as long as the original and leaves the package's own signature intact, so
    // only the check of the trusted comment can fail.
    comment_changed.replace(comment_changed.find("timestamp:"), 10, "timestamp_");
    std::string signature_changed = prehashed_;
    // This is character 19 of the second line, which falls in decoded byte 14, past the 10 bytes
    // of algorithm and key id. The flipped bit may also leave the Base64 alphabet, as "/" turns
    // into ".", so the reason varies and this case stays out of the table.
    signature_changed[signature_changed.find('\n') + 20] ^= 0x01;  // within the Base64 of the signature
    // The keys are new in each run, so the ids expected in the message are read from the signature
    // and the key.
    const std::string other_id = key_id_text(parse_minisign_signature(by_other_key_)->key_id);
    const std::string our_id = key_id_text(parse_minisign_public_key(key_.setting())->key_id);

    struct Case {
        std::string name;
        std::string package;
        std::string signature;  // the feed's text
        std::string key;
        std::string message;
    };
    const std::string good = feed_signature(prehashed_);
    const std::string prefix = "update signature check failed: ";
    const Case cases[] = {
        {"tampered byte", tampered, good, key_.setting(), prefix + "the package does not match its signature"},
        {"tampered byte, legacy", tampered, feed_signature(legacy_), key_.setting(),
         prefix + "the package does not match its signature"},
        {"other key", std::string(kPackage), feed_signature(by_other_key_), key_.setting(),
         prefix + "the package was signed with key " + other_id + ", not with the updater key " + our_id},
        {"trusted comment changed", std::string(kPackage), feed_signature(comment_changed), key_.setting(),
         prefix + "the signature's trusted comment does not match its signature"},
        {"no key", std::string(kPackage), good, "", prefix + "no updater public key is configured"},
        {"key not Base64", std::string(kPackage), good, "not a key",
         prefix + "invalid updater public key: public key is not valid Base64"},
        {"signature not Base64", std::string(kPackage), "%%%", key_.setting(),
         prefix + "invalid update signature: signature is not a minisign signature file"},
        {"empty signature", std::string(kPackage), "", key_.setting(),
         prefix + "invalid update signature: signature is not a minisign signature file"},
    };
    for (const auto& c : cases) {
        auto verified = verify_update_package(c.package, c.signature, c.key);
        ASSERT_FALSE(verified) << c.name;
        // Only the start is compared, so detail that follows the expected reason does not fail the
        // test.
        EXPECT_TRUE(verified.error().message().starts_with(c.message)) << c.name << ": " << verified.error().message();
    }
    // A corrupted signature value is either undecodable or fails the check; never accepted.
    EXPECT_FALSE(verify(kPackage, signature_changed));
}

}  // namespace
}  // namespace marlinde::updates
