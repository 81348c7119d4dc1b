/*
 * Carries out the test backend's operations on one shared State, which holds the accounts, the
 * vaults, the queued faults and the page size. An operation takes mutex_, finds the user's vault
 * through vault_of_user and hands back copies, so callers keep no reference into guarded data.
 * Delays and held replies use a second mutex with a condition variable, so that waiting does not
 * itself need the state lock. The base URL starts empty and neither mutex guards it, so it must be
 * set before other threads ask for addresses.
 */
#include "backend.hpp"

#include <fmt/format.h>

#include "core/ids.hpp"
#include "core/json/json_text.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/records/sync_json.hpp"
#include "routes.hpp"

namespace marlinde::sync_backend {
namespace {

Error refusal_error(const AuthRefusal& refusal) { return Error(refusal.message); }

void append_device(const Device& device, std::string& out) {
    json::JsonObjectWriter object(out);
    object.string("deviceId", device.id);
    object.optional_integer("ackedServerSeq", device.acked_server_seq);
    object.close();
}

// The event is written in place as the value of the member just opened, so nothing else may go
// into the object until serialize_sync_event returns.
void append_stored_event(const StoredEvent& stored, std::string& out) {
    json::JsonObjectWriter object(out);
    object.string("deviceId", stored.device_id);
    serialize_sync_event(stored.event, object.member("event"));
    object.close();
}

}  // namespace

std::string vault_view_json(const VaultView& view) {
    std::string out;
    // The writer appends to `out` as it goes, so close() has to run before `out` is returned.
    json::JsonObjectWriter object(out);
    object.string("vaultId", view.vault_id);
    object.string("userId", view.user_id);
    object.integer("latestServerSeq", view.latest_server_seq);
    json::append_json_array(object.member("devices"), view.devices, append_device);
    json::append_json_array(object.member("events"), view.events, append_stored_event);
    // A vault without a snapshot still gets the key, with the value null.
    object.value("snapshot", view.snapshot ? sync_snapshot_to_json_value(*view.snapshot) : nlohmann::json());
    object.value("assets", item_assets_to_json_value(view.assets));
    object.close();
    return out;
}

AuthResult<User> Backend::State::add_user(std::string_view email, std::string_view password, bool confirmed,
                                          std::int64_t first_server_seq) {
    // The account comes first, because the vault needs the user's id and a refused account must
    // leave no vault behind. The caller must hold the state lock.
    auto user = accounts.create_user(email, password, confirmed);
    if (!user) return user;
    std::string vault_id = make_id("vault");
    vaults.emplace(vault_id, Vault(vault_id, user->id, first_server_seq));
    // Both maps are filled in the same call. Other lookups rely on this and follow the vault id
    // without checking that the vault exists.
    vault_of_user.emplace(user->id, vault_id);
    return user;
}

// The user must exist: neither lookup is checked. The reference may be used only while the caller
// holds the state lock.
Vault& Backend::State::vault_of(std::string_view user_id) {
    return vaults.find(vault_of_user.find(user_id)->second)->second;
}

// The constructor cannot return an error and does not call this, so options from outside have to
// be checked before a Backend is built.
Result<void> Backend::check(const BackendOptions& options) {
    if (options.page_size == 0) return Error("page size must be at least 1");
    if (options.first_server_seq < 1) return Error("first server seq must be at least 1");
    return ok();
}

// options_ is declared before state_ and so is initialised first. state_ must read options_, since
// the parameter has been moved from by then. The three empty braces are the vaults, the
// user-to-vault map and the faults.
Backend::Backend(BackendOptions options)
        : options_(std::move(options)),
          state_{Accounts(options_.access_token_lifetime), {}, {}, {}, options_.page_size} {}

std::string Backend::api_base_url() const { return base_url_ + std::string(kFunctionsPath); }

std::vector<std::pair<std::string, std::string>> Backend::cloud_sync_environment() const {
    return {{"MARLINDE_SYNC_API_BASE_URL", api_base_url()},
            {"MARLINDE_SUPABASE_URL", supabase_url()},
            {"MARLINDE_SUPABASE_PUBLISHABLE_KEY", client_key()}};
}

Result<std::string> Backend::create_user(std::string_view email, std::string_view password, bool confirmed) {
    auto state = lock();
    auto user = state->add_user(email, password, confirmed, options_.first_server_seq);
    if (!user) return refusal_error(user.error());
    return user->id;
}

Result<void> Backend::confirm_user(std::string_view email) {
    auto state = lock();
    auto user = state->accounts.confirm(email);
    if (!user) return refusal_error(user.error());
    return ok();
}

// Locks mutex_ directly because lock() is not const. The id is copied while the guard is held, as
// the pointer leads into the guarded accounts.
std::optional<std::string> Backend::user_id_of(std::string_view email) const {
    std::lock_guard guard(mutex_);
    const User* user = state_.accounts.find_by_email(email);
    if (!user) return std::nullopt;
    return user->id;
}

Result<UserTokens> Backend::sign_in(std::string_view email, std::string_view password) {
    auto state = lock();
    auto session = state->accounts.sign_in(email, password);
    if (!session) return refusal_error(session.error());
    return UserTokens{session->user.id, session->access_token, session->refresh_token};
}

// In these one-line calls the temporary from lock() lives until the end of the full expression, so
// the mutex is held for the whole call.
void Backend::revoke_access_tokens(std::string_view user_id) { lock()->accounts.revoke_access_tokens(user_id); }
void Backend::expire_access_tokens(std::string_view user_id) { lock()->accounts.expire_access_tokens(user_id); }
void Backend::revoke_refresh_tokens(std::string_view user_id) { lock()->accounts.revoke_refresh_tokens(user_id); }

Result<std::string> Backend::authorize(std::string_view user_id, std::string_view code_challenge) {
    auto state = lock();
    const User* user = state->accounts.find(user_id);
    if (!user) return Error(fmt::format("unknown user {}", user_id));
    return state->accounts.issue_code(*user, code_challenge);
}

Result<void> Backend::add_fault(Fault fault) { return lock()->faults.add(std::move(fault)); }
void Backend::clear_faults() { lock()->faults.clear(); }

Result<void> Backend::set_page_size(std::size_t page_size) {
    if (page_size == 0) return Error("page size must be at least 1");
    // Changes only the running state; options() still reports the page size given at the start.
    lock()->page_size = page_size;
    return ok();
}

Result<VaultView> Backend::vault(std::string_view user_id) const {
    std::lock_guard guard(mutex_);
    auto id = state_.vault_of_user.find(user_id);
    if (id == state_.vault_of_user.end()) return Error(fmt::format("unknown user {}", user_id));
    const Vault& vault = state_.vaults.find(id->second)->second;
    VaultView view{
        vault.id(), vault.user_id(), vault.latest_server_seq(), vault.devices(), vault.events(), vault.snapshot(), {}};
    // The view begins with no assets. Only the asset of each stored entry is copied into it.
    for (const auto& [asset_id, stored] : vault.assets()) view.assets.push_back(stored.asset);
    return view;
}

// Runs `change` on the user's vault under the state lock and wraps what it returns. `change` must
// not call a Backend method that locks mutex_, since the mutex is not recursive. It must also
// return a value, which is why callers with nothing to report return 0.
template <class Change>
auto Backend::change_vault(std::string_view user_id, Change&& change) -> Result<std::invoke_result_t<Change, Vault&>> {
    std::lock_guard guard(mutex_);
    auto id = state_.vault_of_user.find(user_id);
    if (id == state_.vault_of_user.end()) return Error(fmt::format("unknown user {}", user_id));
    return change(state_.vaults.find(id->second)->second);
}

Result<std::int64_t> Backend::append_raw_event(std::string_view user_id, std::string_view device_id, std::string raw) {
    // An unknown user ends the call here with the error, before the callback runs, so `raw` is
    // moved only when there is a vault to take it.
    auto seq = TRY(change_vault(user_id, [&](Vault& vault) { return vault.append_raw(device_id, std::move(raw)); }));
    return seq;
}

Result<void> Backend::put_raw_snapshot(std::string_view user_id, std::string raw) {
    TRY(change_vault(user_id, [&](Vault& vault) {
        vault.put_raw_snapshot(std::move(raw));
        return 0;
    }));
    return ok();
}

Result<void> Backend::lose_events_after(std::string_view user_id, std::int64_t seq) {
    TRY(change_vault(user_id, [&](Vault& vault) {
        vault.lose_events_after(seq);
        return 0;
    }));
    return ok();
}

void Backend::wait(std::chrono::milliseconds delay) {
    std::unique_lock guard(wait_mutex_);
    // The predicate keeps a release_held() wake-up from cutting the delay short. Once stopping_ is
    // set, the call returns at once.
    wait_wake_.wait_for(guard, delay, [this] { return stopping_; });
}

void Backend::hold(std::string_view route) {
    std::unique_lock guard(wait_mutex_);
    // The reference stays valid while the thread sleeps: other routes may add entries, but a
    // std::map does not move its nodes and none are erased.
    auto& count = held_[std::string(route)];
    ++count;
    // Remembers the release count on arrival. If it is 0, the next release_held() makes it 1 and
    // frees this reply; a reply arriving after that records 1 and waits for the next release. A
    // plain flag would need resetting and could let late arrivals through.
    const std::uint64_t release = releases_;
    wait_wake_.wait(guard, [&] { return stopping_ || releases_ != release; });
    --count;
}

std::size_t Backend::held(std::string_view route) const {
    std::lock_guard guard(wait_mutex_);
    auto found = held_.find(route);
    // A route that never held a reply has no entry and counts as 0; asking does not create one.
    return found == held_.end() ? 0 : found->second;
}

void Backend::release_held() {
    {
        std::lock_guard guard(wait_mutex_);
        // Changed under the mutex so that a waiter cannot miss it between testing its condition
        // and going to sleep. The notification follows after unlocking, so woken threads need not
        // wait for this one.
        ++releases_;
    }
    wait_wake_.notify_all();
}

void Backend::stop_waiting() {
    {
        std::lock_guard guard(wait_mutex_);
        // Nothing here sets this back, so later waits and holds return without delay.
        stopping_ = true;
    }
    wait_wake_.notify_all();
}

}  // namespace marlinde::sync_backend
