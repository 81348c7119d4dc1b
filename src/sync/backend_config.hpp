#pragma once
// Which hosted backend Cloud Sync talks to: a local override from the
// environment, else the backend built in for the profile's channel, else none.
// Resolved afresh on every use; nothing is cached.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::sync {

inline constexpr std::string_view kSyncNotConfiguredMessage = "Cloud Sync is not configured for this build or profile";

struct SyncBackendConfig {
    std::string name;          // "local-override", "stable" or "beta"
    std::string api_base_url;  // the backend's HTTP functions
    std::string supabase_url;  // the authentication service's origin
    std::string client_key;    // publishable key when known, else anon key

    bool operator==(const SyncBackendConfig&) const = default;
};

struct SyncBackendValues {
    std::optional<std::string> api_base_url;
    std::optional<std::string> supabase_url;
    std::optional<std::string> publishable_key;
    std::optional<std::string> anon_key;
};

// Trimmed of Unicode white space at both ends; a blank text is absent.
std::optional<std::string> trimmed_non_empty(std::optional<std::string_view> text);

// The compiled-in value of MARLINDE_SYNC_{STABLE,BETA}_{API_BASE_URL,SUPABASE_URL};
// nothing for any other name.
std::optional<std::string_view> built_in_sync_setting(std::string_view name);

// The decision alone. All values are expected trimmed (absent when blank).
Result<std::optional<SyncBackendConfig>> select_sync_backend_config(bool beta_build, std::string_view profile,
                                                                    const SyncBackendValues& override_values,
                                                                    const SyncBackendValues& stable,
                                                                    const SyncBackendValues& beta);
// Reads the override variables and MARLINDE_PROFILE from the environment.
Result<std::optional<SyncBackendConfig>> resolve_sync_backend_config();
// The configuration, or "Cloud Sync is not configured for this build or profile".
Result<SyncBackendConfig> require_sync_backend_config();

SyncBackendConfig clone_sync_backend_config(const SyncBackendConfig& config);

}  // namespace marlinde::sync
