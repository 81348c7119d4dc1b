#include <cstdlib>

#include <nlohmann/json.hpp>

#include "bin/marlinde/commands/runners.hpp"
#include "bin/marlinde/commands/printers.hpp"
#include "core/profile.hpp"
#include "core/profile_snapshot.hpp"

namespace marlinde::cli {
namespace {

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The base directory below which the store finds profile databases on this
// platform, so a snapshot lands where the programs will look for it.
std::filesystem::path profile_data_directory(Platform platform) {
    return platform == Platform::Windows ? windows_base_directory(env_value) : unix_base_directory(env_value);
}

Result<void> run_snapshot(const ProfileSnapshot& command) {
    Platform platform = build_platform();
    auto from = TRY(validate_profile_name(command.from));
    auto to = TRY(validate_profile_name(command.to));
    ProfileSnapshotRequest request{profile_data_directory(platform), std::move(from), std::move(to), command.force};
    auto result = TRY(snapshot_profile(request, platform));
    nlohmann::json summary = nlohmann::json::object();
    summary["source"] = TRY(path_text(result.source_path));
    summary["destination"] = TRY(path_text(result.destination_path));
    return print_value(summary);
}

}  // namespace

Result<void> run_profile_command(const ProfileCommand& command) {
    return run_snapshot(std::get<ProfileSnapshot>(command));
}

}  // namespace marlinde::cli
