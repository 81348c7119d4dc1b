// The token store against the real Secret Service (gnome-keyring in a private
// D-Bus session, see tests/support/with_keyring).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/ids.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::sync {
namespace {

// Runs a shell command; returns its standard output and sets `status`.
std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        // No shell was started, so -1 makes the callers that expect 0 fail.
        status = -1;
        return out;
    }
    std::array<char, 256> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    // pclose waits for the shell and gives its wait status, not the bare exit code, so callers
    // compare it with 0 only. For a pipeline it reflects the last command: secret-tool, not
    // printf.
    status = ::pclose(pipe);
    return out;
}

class SecretServiceTokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running.
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "run through tests/support/with_keyring: these tests need a Secret Service";
    }
    // A fresh account per test: the keyring is shared by the tests of one run.
    std::string user = make_id("user");
};

TEST_F(SecretServiceTokenStoreTest, SavesLoadsReplacesAndDeletes) {
    EXPECT_EQ(*load_sync_token(user), std::nullopt);
    ASSERT_TRUE(save_sync_token(user, {"access-1", "refresh-1"}));
    EXPECT_EQ(*load_sync_token(user), (SyncTokenPair{"access-1", "refresh-1"}));
    // The new pair has no refresh token, so this also shows that refresh-1 does not survive the
    // replacement.
    ASSERT_TRUE(save_sync_token(user, {"access-2", std::nullopt}));
    EXPECT_EQ(*load_sync_token(user), (SyncTokenPair{"access-2", std::nullopt}));
    EXPECT_EQ(*load_sync_token("other_" + user), std::nullopt);
    ASSERT_TRUE(delete_sync_token(user));
    EXPECT_EQ(*load_sync_token(user), std::nullopt);
    EXPECT_TRUE(delete_sync_token(user)) << "a missing entry counts as deleted";
}

TEST_F(SecretServiceTokenStoreTest, EntryIsAddressedByServiceAndAccountOnly) {
    ASSERT_TRUE(save_sync_token(user, {"access-1", "refresh-1"}));
    int status = 0;
    std::string secret = run("secret-tool lookup service marlinde-cloud-sync account " + user, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(secret, R"({"accessToken":"access-1","refreshToken":"refresh-1"})");

    // Written by another tool under its own schema: still ours by the two attributes.
    std::string other = make_id("user");
    // The secret is in the array form, which a save never writes; printf '%s' adds no newline to
    // it.
    run("printf '%s' '[\"a\",null]' | secret-tool store --label=x service marlinde-cloud-sync account " + other,
        status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(*load_sync_token(other), (SyncTokenPair{"a", std::nullopt}));
    // A save replaces it: a load must never find the old tokens beside the new.
    ASSERT_TRUE(save_sync_token(other, {"b", "r"}));
    std::string found = run("secret-tool search --all service marlinde-cloud-sync account " + other + " 2>&1", status);
    std::size_t entries = 0;
    // An entry is counted by a line that begins with a bracket. This loop finds those after a line
    // break, the check below one at the very start of the output: two such lines, one of them the
    // first, give 1 + 1 = 2.
    for (std::size_t at = found.find("\n["); at != std::string::npos; at = found.find("\n[", at + 1)) ++entries;
    if (found.starts_with("[")) ++entries;
    EXPECT_EQ(entries, 1u) << found;
    EXPECT_EQ(*load_sync_token(other), (SyncTokenPair{"b", "r"}));
    ASSERT_TRUE(delete_sync_token(other));
    run("secret-tool lookup service marlinde-cloud-sync account " + other, status);
    EXPECT_NE(status, 0);
}

TEST_F(SecretServiceTokenStoreTest, ASecretThatIsNotATokenPairFailsToDecode) {
    int status = 0;
    run("printf 'plain' | secret-tool store --label=x service marlinde-cloud-sync account " + user, status);
    ASSERT_EQ(status, 0);
    auto loaded = load_sync_token(user);
    // An entry that cannot be read is an error, unlike a missing one, which loads as no value.
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "decode Cloud Sync secret store token");
    EXPECT_TRUE(loaded.error().has_cause());
    SecretServiceTokenStore store;
    EXPECT_FALSE(store.load(user));
    // Removing does not need the secret to decode, so a broken entry can still be cleared.
    EXPECT_TRUE(store.remove(user));
}

TEST(SyncTokenPairJson, WritesCompactAndReadsLeniently) {
    EXPECT_EQ(serialize_sync_token_pair({"a", std::nullopt}), R"({"accessToken":"a","refreshToken":null})");
    // The unknown key is skipped and the absent refreshToken reads as none.
    EXPECT_EQ(*deserialize_sync_token_pair(R"({"accessToken":"a","extra":1})"), (SyncTokenPair{"a", std::nullopt}));
    EXPECT_EQ(*deserialize_sync_token_pair(R"(["a","r"])"), (SyncTokenPair{"a", "r"}));
    EXPECT_FALSE(deserialize_sync_token_pair(R"({"refreshToken":"r"})"));
    // A repeated key is refused rather than letting one of the two values win.
    EXPECT_FALSE(deserialize_sync_token_pair(R"({"accessToken":"a","accessToken":"b"})"));
}

}  // namespace
}  // namespace marlinde::sync
