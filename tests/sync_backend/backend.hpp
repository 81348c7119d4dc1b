#pragma once
// The test backend's state and the operations both faces offer: the C++ calls
// of TestBackend and the control routes over HTTP. One lock guards all state;
// the request log has its own.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.hpp"
#include "core/error.hpp"
#include "faults.hpp"
#include "request_log.hpp"
#include "vault.hpp"

namespace marlinde::sync_backend {

struct BackendOptions {
    std::size_t page_size = 100;  // events per pull page
    std::int64_t first_server_seq = 1;
    std::chrono::seconds access_token_lifetime{3600};
    bool signup_requires_confirmation = false;  // sign-up then answers without a session
    std::string client_key = "marlinde-test-client-key";
    std::string control_secret{};  // empty: the control routes answer 404
    std::size_t max_body_bytes = std::size_t{512} << 20;
};

// Tokens handed out by a sign-in made directly, without the token route.
struct UserTokens {
    std::string user_id;
    std::string access_token;
    std::string refresh_token;
};

// A copy of one vault's state.
struct VaultView {
    std::string vault_id;
    std::string user_id;
    std::int64_t latest_server_seq = 0;
    std::vector<Device> devices;      // in registration order
    std::vector<StoredEvent> events;  // in server sequence order
    std::optional<SyncSnapshot> snapshot;
    std::vector<ItemAsset> assets;  // by id
};

std::string vault_view_json(const VaultView& view);

class Backend {
public:
    // Refuses a page size of 0 and a first server sequence below 1.
    static Result<void> check(const BackendOptions& options);
    explicit Backend(BackendOptions options);
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    const BackendOptions& options() const { return options_; }
    // "http://127.0.0.1:<port>", set once the port is bound.
    void set_base_url(std::string url) { base_url_ = std::move(url); }
    const std::string& base_url() const { return base_url_; }
    // The sync endpoints' base: the base URL and "/functions/v1".
    std::string api_base_url() const;
    // The authentication service's URL: the base URL itself.
    const std::string& supabase_url() const { return base_url_; }
    const std::string& client_key() const { return options_.client_key; }
    // The variables that point the programs' Cloud Sync at this backend, with their values.
    std::vector<std::pair<std::string, std::string>> cloud_sync_environment() const;

    // Users get their vault when they are created (here or by sign-up).
    Result<std::string> create_user(std::string_view email, std::string_view password, bool confirmed = true);
    Result<void> confirm_user(std::string_view email);
    std::optional<std::string> user_id_of(std::string_view email) const;
    // Tokens for a user as a password grant would give them, without a request.
    Result<UserTokens> sign_in(std::string_view email, std::string_view password);
    // Later requests with the user's current access tokens get 401; new ones work.
    void revoke_access_tokens(std::string_view user_id);
    void expire_access_tokens(std::string_view user_id);
    // Later refresh grants with the user's current refresh tokens get 400.
    void revoke_refresh_tokens(std::string_view user_id);
    // A code for the PKCE grant, as the browser sign-in's authorise step gives one.
    Result<std::string> authorize(std::string_view user_id, std::string_view code_challenge);

    Result<void> add_fault(Fault fault);
    void clear_faults();
    Result<void> set_page_size(std::size_t page_size);

    std::vector<RequestRecord> requests() const { return log_.records(); }
    void clear_requests() { log_.clear(); }
    Result<VaultView> vault(std::string_view user_id) const;
    // An event of another device as raw JSON, for clients' handling of what
    // no client of theirs would write; its server sequence.
    Result<std::int64_t> append_raw_event(std::string_view user_id, std::string_view device_id, std::string raw);
    // The vault's snapshot as raw JSON, as a faulty device may have put it.
    Result<void> put_raw_snapshot(std::string_view user_id, std::string raw);
    // A server restored from an older copy: the events after `seq` are lost.
    Result<void> lose_events_after(std::string_view user_id, std::int64_t seq);

    // ---- for the routes ----
    struct State {
        Accounts accounts;
        std::map<std::string, Vault, std::less<>> vaults;  // by vault id
        std::map<std::string, std::string, std::less<>> vault_of_user;
        FaultQueue faults;
        std::size_t page_size;

        // Creates the account and its vault together.
        AuthResult<User> add_user(std::string_view email, std::string_view password, bool confirmed,
                                  std::int64_t first_server_seq);
        Vault& vault_of(std::string_view user_id);
    };
    class Locked {
    public:
        Locked(std::mutex& mutex, State& state) : lock_(mutex), state_(state) {}
        State* operator->() const { return &state_; }
        State& operator*() const { return state_; }

    private:
        std::unique_lock<std::mutex> lock_;
        State& state_;
    };
    Locked lock() { return Locked(mutex_, state_); }
    RequestLog& log() { return log_; }

    // Waits `delay`, or less when the server stops meanwhile.
    void wait(std::chrono::milliseconds delay);
    void stop_waiting();
    // Hold faults: a reply of `route` waits until release_held() (or the
    // server stops); held() counts the replies of a route waiting now.
    void hold(std::string_view route);
    std::size_t held(std::string_view route) const;
    void release_held();

private:
    template <class Change>
    auto change_vault(std::string_view user_id, Change&& change) -> Result<std::invoke_result_t<Change, Vault&>>;

    BackendOptions options_;
    std::string base_url_;
    mutable std::mutex mutex_;
    State state_;
    RequestLog log_;
    mutable std::mutex wait_mutex_;
    std::condition_variable wait_wake_;
    bool stopping_ = false;
    std::map<std::string, std::size_t, std::less<>> held_;
    std::uint64_t releases_ = 0;
};

}  // namespace marlinde::sync_backend
