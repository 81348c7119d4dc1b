#include "desktop_commands/backup_link.hpp"

namespace marlinde::desktop {
namespace {

Error unavailable() { return Error("backup archives are not available in this build"); }

}  // namespace

Result<std::string> export_backup_archive_json(LocalStore&, std::string_view) { return unavailable(); }

Result<std::string> inspect_backup_archive_json(std::string_view) { return unavailable(); }

Result<std::string> import_backup_archive_json(LocalStore&, const std::filesystem::path&, std::string_view, bool) {
    return unavailable();
}

}  // namespace marlinde::desktop
