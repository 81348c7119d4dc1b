/*
 * Chooses the Cloud Sync backend from environment overrides, the profile and the values compiled
 * into the build. Resolving gathers the values, with blanks already turned into absent ones, and
 * passes them to a selection function that does no reading of its own and so can be tested alone.
 * An incomplete override is an error, while an incomplete built-in backend merely counts as none;
 * only require_sync_backend_config turns none into an error.
 */
#include "sync/backend_config.hpp"

#include "core/profile.hpp"
#include "core/unicode.hpp"
#include "marlinde/build_settings.hpp"

namespace marlinde::sync {
namespace {

// Blank and unset variables look the same to callers, so setting one to spaces switches it off.
std::optional<std::string> env_value(const char* name) {
    auto value = read_env_utf8(name);
    return trimmed_non_empty(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

std::optional<std::string> built_in(std::string_view value) { return trimmed_non_empty(value); }

// One value is enough to ask for an override, even a key without any URL.
bool any_present(const SyncBackendValues& values) {
    return values.api_base_url || values.supabase_url || values.publishable_key || values.anon_key;
}

std::optional<std::string> client_key(const SyncBackendValues& values) {
    return values.publishable_key ? values.publishable_key : values.anon_key;
}

// All or nothing: without both URLs and a key the result is empty, not an error, so a build that
// lacks these values simply has no Cloud Sync.
std::optional<SyncBackendConfig> built_in_backend(std::string_view name, const SyncBackendValues& values) {
    auto key = client_key(values);
    if (!values.api_base_url || !values.supabase_url || !key) return std::nullopt;
    return SyncBackendConfig{std::string(name), *values.api_base_url, *values.supabase_url, *key};
}

}  // namespace

std::optional<std::string> trimmed_non_empty(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    auto trimmed = trim_white_space(*text);
    // Tested after trimming, so text made only of white space is absent as well.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string_view> built_in_sync_setting(std::string_view name) {
    if (name == "MARLINDE_SYNC_STABLE_API_BASE_URL") return build::kSyncStableApiBaseUrl;
    if (name == "MARLINDE_SYNC_STABLE_SUPABASE_URL") return build::kSyncStableSupabaseUrl;
    if (name == "MARLINDE_SYNC_BETA_API_BASE_URL") return build::kSyncBetaApiBaseUrl;
    if (name == "MARLINDE_SYNC_BETA_SUPABASE_URL") return build::kSyncBetaSupabaseUrl;
    return std::nullopt;
}

Result<std::optional<SyncBackendConfig>> select_sync_backend_config(bool beta_build, std::string_view profile,
                                                                    const SyncBackendValues& override_values,
                                                                    const SyncBackendValues& stable,
                                                                    const SyncBackendValues& beta) {
    // Comes before the profile, so an override wins even under "stable". The checks run in a fixed
    // order and report just the first missing value: with only an anon key set, the error names
    // the API URL.
    if (any_present(override_values)) {
        if (!override_values.api_base_url)
            return Error("MARLINDE_SYNC_API_BASE_URL is required with local Cloud Sync override");
        if (!override_values.supabase_url)
            return Error("MARLINDE_SUPABASE_URL is required with local Cloud Sync override");
        auto key = client_key(override_values);
        if (!key)
            return Error(
                "MARLINDE_SUPABASE_PUBLISHABLE_KEY or MARLINDE_SUPABASE_ANON_KEY is required with local Cloud "
                "Sync override");
        return std::optional<SyncBackendConfig>(
            SyncBackendConfig{"local-override", *override_values.api_base_url, *override_values.supabase_url, *key});
    }
    // Profile names are compared exactly, so "Beta" or " beta" matches neither line. A beta build
    // still uses the stable backend when the profile says "stable"; under any other name it gets
    // the beta one.
    if (profile == "stable") return built_in_backend("stable", stable);
    if (profile == "beta" || profile == "dev" || beta_build) return built_in_backend("beta", beta);
    return std::optional<SyncBackendConfig>();
}

Result<std::optional<SyncBackendConfig>> resolve_sync_backend_config() {
    // Filled by position with four members of the same type, so swapping two lines would compile
    // and mix up URLs and keys. The order must follow SyncBackendValues, here and in the two
    // blocks below.
    SyncBackendValues override_values{
        env_value("MARLINDE_SYNC_API_BASE_URL"),
        env_value("MARLINDE_SUPABASE_URL"),
        env_value("MARLINDE_SUPABASE_PUBLISHABLE_KEY"),
        env_value("MARLINDE_SUPABASE_ANON_KEY"),
    };
    // Dereferencing the lookup relies on built_in_sync_setting knowing these exact names; a rename
    // has to be made in both places.
    SyncBackendValues stable{
        built_in(*built_in_sync_setting("MARLINDE_SYNC_STABLE_API_BASE_URL")),
        built_in(*built_in_sync_setting("MARLINDE_SYNC_STABLE_SUPABASE_URL")),
        built_in(build::kSyncStablePublishableKey),
        built_in(build::kSyncStableAnonKey),
    };
    SyncBackendValues beta{
        built_in(*built_in_sync_setting("MARLINDE_SYNC_BETA_API_BASE_URL")),
        built_in(*built_in_sync_setting("MARLINDE_SYNC_BETA_SUPABASE_URL")),
        built_in(build::kSyncBetaPublishableKey),
        built_in(build::kSyncBetaAnonKey),
    };
    std::string profile;
    // Taken as it stands, not trimmed like the override values, so surrounding spaces make it an
    // unknown profile. Only when there is no value does the build's channel decide.
    if (auto value = read_env_utf8("MARLINDE_PROFILE")) {
        profile = *value;
    } else {
        profile = is_beta_profile(build::kChannel) ? "beta" : "stable";
    }
    return select_sync_backend_config(is_beta_profile(build::kChannel), profile, override_values, stable, beta);
}

Result<SyncBackendConfig> require_sync_backend_config() {
    // Passes on the error of an incomplete override, which is kept apart from the not-configured
    // message below.
    auto config = TRY(resolve_sync_backend_config());
    if (!config) return Error(std::string(kSyncNotConfiguredMessage));
    return std::move(*config);
}

SyncBackendConfig clone_sync_backend_config(const SyncBackendConfig& config) { return config; }

}  // namespace marlinde::sync
