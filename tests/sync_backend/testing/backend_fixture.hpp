#pragma once
// A started test backend per test, with helpers for signed-in users and the
// records the requests carry.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/records/item_asset.hpp"
#include "core/records/sync_records.hpp"
#include "sync_backend/test_backend.hpp"
#include "sync_backend/testing/http_client.hpp"

namespace marlinde::sync_backend::testing {

struct TestUser {
    std::string id;
    std::string email;
    std::string password;
    std::string access_token;
    std::string refresh_token;
};

// A device registered in a user's vault by a bootstrap.
struct TestDevice {
    std::string vault_id;
    std::string device_id;
};

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override;
    virtual BackendOptions options() const { return {}; }

    TestUser add_user(std::string_view email);
    TestDevice bootstrap(const TestUser& user);
    // sync-push of events with these client op ids, expecting 200; the reply parsed.
    nlohmann::json push(const TestUser& user, const TestDevice& device, const std::vector<std::string>& op_ids);
    HttpReply pull(const TestUser& user, const TestDevice& device, std::int64_t after);
    std::vector<std::int64_t> pulled_seqs(const TestUser& user, const TestDevice& device, std::int64_t after);

    std::unique_ptr<TestBackend> backend;
    std::optional<HttpClient> http;
};

// A pending journal entry on the wire, payload {"body":..,"assets":[]}.
nlohmann::json event_json(std::string_view client_op_id);
// An asset record of `bytes` (size and digest computed).
ItemAsset asset_of(std::string_view id, std::string_view bytes);
nlohmann::json asset_json(const ItemAsset& asset);
// A snapshot of one space type, one space and one item with `asset`.
SyncSnapshot snapshot_with(const ItemAsset& asset);

}  // namespace marlinde::sync_backend::testing
