#pragma once
// The session tokens of a Cloud Sync account, kept outside the database in the
// desktop's Secret Service: one entry per user id under the service name
// "marlinde-cloud-sync", found by its two attributes `service` and `account`
// alone, so every program (and `secret-tool lookup service marlinde-cloud-sync
// account <user id>`) addresses the same entry. There is no plain-text
// fallback: without a reachable Secret Service every operation fails.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::sync {

inline constexpr std::string_view kSyncTokenService = "marlinde-cloud-sync";

struct SyncTokenPair {
    std::string access_token;
    std::optional<std::string> refresh_token;

    bool operator==(const SyncTokenPair&) const = default;
};

// {"accessToken":...,"refreshToken":... or null}, compact.
std::string serialize_sync_token_pair(const SyncTokenPair& pair);
// Also accepts a missing "refreshToken" and the array form [access, refresh];
// refuses a missing "accessToken" and a repeated key.
Result<SyncTokenPair> deserialize_sync_token_pair(std::string_view text);

// Where the entries live; the programs use SecretServiceTokenStore, unit tests
// testing/memory_token_store.hpp.
class SyncTokenStore {
public:
    virtual ~SyncTokenStore() = default;
    // None when the user has no entry.
    virtual Result<std::optional<SyncTokenPair>> load(std::string_view user_id) = 0;
    // Creates or replaces the entry.
    virtual Result<void> save(std::string_view user_id, const SyncTokenPair& pair) = 0;
    // A missing entry counts as deleted.
    virtual Result<void> remove(std::string_view user_id) = 0;
};

// An opened entry of the Secret Service for one user id.
class SyncTokenEntry {
public:
    SyncTokenEntry(SyncTokenEntry&&) noexcept;
    SyncTokenEntry& operator=(SyncTokenEntry&&) noexcept;
    ~SyncTokenEntry();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    explicit SyncTokenEntry(std::unique_ptr<Impl> impl);
    friend Result<SyncTokenEntry> open_sync_token_entry(std::string_view user_id);
    std::unique_ptr<Impl> impl_;
};

// Whether libsecret (and, where the program loads them on first use, the GLib
// libraries under it) can be called; the error names the library that cannot
// be loaded. A feature that keeps tokens asks before it begins its work.
Result<void> require_secret_service_library();

// The library's error when it cannot be loaded; "open operating system
// credential store" when the Secret Service cannot be reached; "open Marlinde
// Cloud Sync secret store entry" for an unusable id.
Result<SyncTokenEntry> open_sync_token_entry(std::string_view user_id);
Result<std::optional<SyncTokenPair>> load_sync_token(std::string_view user_id);
Result<void> save_sync_token(std::string_view user_id, const SyncTokenPair& pair);
Result<void> delete_sync_token(std::string_view user_id);

// Holds nothing: every operation opens the entry afresh.
class SecretServiceTokenStore final : public SyncTokenStore {
public:
    Result<std::optional<SyncTokenPair>> load(std::string_view user_id) override { return load_sync_token(user_id); }
    Result<void> save(std::string_view user_id, const SyncTokenPair& pair) override {
        return save_sync_token(user_id, pair);
    }
    Result<void> remove(std::string_view user_id) override { return delete_sync_token(user_id); }
};

}  // namespace marlinde::sync
