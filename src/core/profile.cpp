/*
 * Works out which profile the process runs under and where its SQLite file lives, and derives the
 * app's names and update address from the build channel. resolve_database_path runs the whole
 * path: MARLINDE_DB wins outright; otherwise the profile comes from MARLINDE_PROFILE or the
 * channel, the base directory from the environment, and profile_database_path joins the two.
 * Parsing and path building take their inputs as arguments, so they can be run with made-up values
 * or for another platform. No state is kept between calls.
 */
#include "core/profile.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "core/unicode.hpp"
#include "marlinde/build_settings.hpp"

namespace marlinde {
namespace {

// A quoted string literal: double quotes, backslash escapes for quotes,
// backslashes and control characters.
std::string quoted_literal(std::string_view raw) {
    std::string out = "\"";
    // Read as unsigned, the bytes of multi-byte UTF-8 characters (0x80 and up) stay clear of the c
    // < 0x20 test and are copied unchanged.
    for (unsigned char c : raw) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(static_cast<char>(c));
        }
    }
    out += "\"";
    return out;
}

}  // namespace

Platform build_platform() {
#if defined(_WIN32)
    return Platform::Windows;
#elif defined(__APPLE__)
    return Platform::MacOS;
#else
    return Platform::Linux;
#endif
}

// Trims first, so " beta " gives "beta" and a blank name counts as empty. The empty check must
// come before front() and back(), which need a character. Uppercase is refused, not folded.
Result<RuntimeProfile> validate_profile_name(std::string_view name) {
    std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return Error("profile name cannot be empty");
    if (trimmed.front() == '-' || trimmed.back() == '-') return Error("profile name cannot start or end with '-'");
    for (char c : trimmed) {
        bool allowed = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (!allowed) return Error("profile name must use lowercase letters, digits, and '-' only");
    }
    return RuntimeProfile{std::string(trimmed)};
}

Result<RuntimeProfile> parse_runtime_profile(std::optional<std::string_view> value, std::string_view build_channel) {
    // A value that is set but invalid, a blank one included, is an error and does not fall back to
    // the channel.
    if (value) {
        auto profile = validate_profile_name(*value);
        if (!profile) return Error("invalid MARLINDE_PROFILE=" + quoted_literal(*value), std::move(profile.error()));
        return profile;
    }
    // A channel other than "beta", after trimming and lowercasing, means stable.
    std::string channel = to_lower_ascii(trim_white_space(build_channel));
    return RuntimeProfile{channel == "beta" ? "beta" : "stable"};
}

std::optional<std::string> read_env_utf8(const char* name) {
    const char* value = std::getenv(name);
    // Invalid UTF-8 reads as absent, so resolve_runtime_profile then uses the build channel
    // instead of reporting an error.
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

Result<RuntimeProfile> resolve_runtime_profile() {
    auto value = read_env_utf8("MARLINDE_PROFILE");
    return parse_runtime_profile(value ? std::optional<std::string_view>(*value) : std::nullopt, build::kChannel);
}

std::filesystem::path profile_database_path(const std::filesystem::path& base, const RuntimeProfile& profile,
                                            Platform platform) {
    // Joined by hand so every platform's layout can be computed on any host.
    const char separator = platform == Platform::Windows ? '\\' : '/';
    std::string path = base.string();
    auto join = [&](std::string_view component) {
        // Adds no separator to an empty base or after one already there: "/" gives "/.local", not
        // "//.local".
        if (!path.empty() && path.back() != separator) path.push_back(separator);
        path.append(component);
    };
    switch (platform) {
        case Platform::Windows: join("marlinde"); break;
        case Platform::MacOS:
            join("Library");
            join("Application Support");
            join("marlinde");
            break;
        case Platform::Linux:
            join(".local");
            join("share");
            join("marlinde");
            break;
    }
    // With base /home/u on Linux, beta gives
    // /home/u/.local/share/marlinde/profiles/beta/marlinde.sqlite; stable sits directly in the
    // marlinde folder.
    if (profile.name == "stable") {
        join("marlinde.sqlite");
    } else {
        join("profiles");
        join(profile.name);
        join("marlinde.sqlite");
    }
    return std::filesystem::path(path);
}

std::filesystem::path windows_base_directory(EnvLookup env) {
    if (auto appdata = env("APPDATA")) return std::filesystem::path(*appdata);
    if (auto profile = env("USERPROFILE")) return std::filesystem::path(*profile + "\\AppData\\Roaming");
    return std::filesystem::path(".");
}

std::filesystem::path unix_base_directory(EnvLookup env) {
    if (auto home = env("HOME")) return std::filesystem::path(*home);
    return std::filesystem::path(".");
}

Result<std::filesystem::path> resolve_database_path() {
    // Checked before the profile is resolved, so an invalid MARLINDE_PROFILE does not matter when
    // MARLINDE_DB names a file.
    if (const char* db = std::getenv("MARLINDE_DB")) {
        // An empty value would open SQLite's throw-away database and lose every change.
        if (*db == '\0') return Error("MARLINDE_DB is set but empty; unset it or name a database file");
        return std::filesystem::path(db);
    }
    auto profile = TRY(resolve_runtime_profile());
    Platform platform = build_platform();
    // Unlike read_env_utf8, this keeps values that are not valid UTF-8, since a home directory's
    // path may hold other bytes. The plus turns the lambda into the plain function pointer that
    // EnvLookup is.
    auto env = +[](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto base = platform == Platform::Windows ? windows_base_directory(env) : unix_base_directory(env);
    return profile_database_path(base, profile, platform);
}

bool is_beta_profile(std::optional<std::string_view> name) {
    if (!name) return false;
    std::string_view trimmed = trim_white_space(*name);
    return !trimmed.empty() && to_lower_ascii(trimmed) == "beta";
}

bool global_shortcuts_enabled(const RuntimeProfile& profile, std::optional<std::string_view> value) {
    if (value) {
        std::string normalized = to_lower_ascii(trim_white_space(*value));
        if (normalized == "1" || normalized == "true" || normalized == "yes" || normalized == "on") return true;
        if (normalized == "0" || normalized == "false" || normalized == "no" || normalized == "off") return false;
    }
    // Reached with no value or an unrecognised one: "maybe" leaves shortcuts on for stable and off
    // for other profiles.
    return profile.name == "stable";
}

AppVersionInfo build_app_version_info(std::string_view version, std::string_view channel,
                                      std::string_view update_base) {
    bool beta = is_beta_profile(channel);
    // Trailing slashes go so the endpoint has a single one: "base//" on beta gives
    // "base/beta/latest.json".
    std::string_view base = update_base;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string channel_name = beta ? "beta" : "stable";
    return AppVersionInfo{
        .version = std::string(version),
        .channel = channel_name,
        .app_name = beta ? "Marlinde Beta" : "Marlinde",
        .app_identifier = beta ? "com.marlinde.desktop.beta" : "com.marlinde.desktop",
        .app_slug = beta ? "marlinde-beta" : "marlinde",
        .updater_endpoint = fmt::format("{}/{}/latest.json", base, channel_name),
    };
}

}  // namespace marlinde
