#pragma once
// Test support for the end-to-end sync suites: a test backend started per
// test, the environment override pointing Cloud Sync at it, and profiles
// signed in to it with their tokens in the Secret Service.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_run.hpp"
#include "commands/application/cloud_sync_services.hpp"
#include "core/assets/decoded_draft.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/testing/temp_dir.hpp"
#include "net/curl_http_transport.hpp"
#include "sync_backend/test_backend.hpp"

namespace marlinde::sync_e2e {

namespace fs = std::filesystem;

// The device under which a test appends what a third, faulty device writes.
inline constexpr const char* kPeer = "device_peer";

// A 4 KiB file attachment of one repeated byte.
DecodedCaptureAssetDraft file_draft(const std::string& name, char fill);

// One profile: its own directory and database.
class SyncDevice {
public:
    explicit SyncDevice(fs::path dir);

    LocalStore& store() { return *store_; }
    const fs::path& db() const { return db_; }
    fs::path file(const ItemAsset& asset) const { return db_.parent_path() / asset.relative_path; }
    // Closes the store (a `marlinde` process works on the file meanwhile) and opens it again.
    void close() { store_.reset(); }
    void reopen();

    std::vector<std::vector<std::string>> rows(const std::string& sql);
    void exec(const std::string& sql);
    std::string text(const std::string& sql);
    // Items, spaces, space types and attachment rows: what converged profiles share.
    std::vector<std::vector<std::string>> content();

private:
    fs::path db_;
    std::unique_ptr<LocalStore> store_;
};

class SyncE2eTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new profile signed in as the test's user, its tokens in the keyring.
    std::unique_ptr<SyncDevice> device(const std::string& name);
    // Another account of the backend, with the test's password; its id.
    std::string add_user(const std::string& email);
    // Signs the profile in with fresh tokens of the test's user, or of another account.
    void sign_in(SyncDevice& device);
    void sign_in(SyncDevice& device, const std::string& email, const std::string& id);
    // One pass through the command layer (config from the environment,
    // tokens from the keyring); fails the test on an error.
    SyncStatus sync(SyncDevice& device);
    // The MARLINDE_SYNC_* override as a child process needs it.
    std::vector<std::pair<std::string, std::string>> sync_env() const;
    cli_test::Env env() const;
    // `marlinde sync run-once` on the profile's database, as a process.
    cli_test::RunResult run_once(SyncDevice& device, cli_test::Env extra = {});

    // The programs' Cloud Sync services: the keyring, libcurl, the authentication service.
    application::CloudSyncServices services = application::cloud_sync_services(
        std::make_shared<sync::SecretServiceTokenStore>(), net::make_curl_http_transport);
    testing::TempDir tmp;
    std::unique_ptr<sync_backend::TestBackend> backend;
    std::string email = "a@example.test";
    std::string password = "secret-1";
    std::string user_id;
    std::vector<std::string> other_users;  // made by add_user
};

}  // namespace marlinde::sync_e2e
