#pragma once
// Which profile a process works for, where its database lives, and how the
// build presents itself. Pure functions over the environment and build settings.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde {

// Lowercase ASCII letters, digits and "-" (not at either end); held trimmed.
struct RuntimeProfile {
    std::string name;
    bool operator==(const RuntimeProfile&) const = default;
};

enum class Platform { Windows, MacOS, Linux };

// The platform this program is built for.
Platform build_platform();

Result<RuntimeProfile> validate_profile_name(std::string_view name);
Result<RuntimeProfile> parse_runtime_profile(std::optional<std::string_view> value, std::string_view build_channel);
Result<RuntimeProfile> resolve_runtime_profile();

std::filesystem::path profile_database_path(const std::filesystem::path& base, const RuntimeProfile& profile,
                                            Platform platform);
// Base directory rules by platform, over an environment lookup.
using EnvLookup = std::optional<std::string> (*)(const char* name);
std::filesystem::path windows_base_directory(EnvLookup env);
std::filesystem::path unix_base_directory(EnvLookup env);

// MARLINDE_DB when set (an empty value is refused), otherwise the profile's
// database under the data root.
Result<std::filesystem::path> resolve_database_path();

bool is_beta_profile(std::optional<std::string_view> name);
bool global_shortcuts_enabled(const RuntimeProfile& profile, std::optional<std::string_view> value);

struct AppVersionInfo {
    std::string version;
    std::string channel;  // "stable" | "beta"
    std::string app_name;
    std::string app_identifier;
    std::string app_slug;
    std::string updater_endpoint;
    bool operator==(const AppVersionInfo&) const = default;
};

AppVersionInfo build_app_version_info(std::string_view version, std::string_view channel, std::string_view update_base);

// The process environment, with values that are not valid UTF-8 read as absent.
std::optional<std::string> read_env_utf8(const char* name);

}  // namespace marlinde
