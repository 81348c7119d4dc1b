#include "backup/abandoned_work.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "backup/temp_directory.hpp"
#include "core/assets/asset_layout.hpp"
#include "core/database_file/file_identity.hpp"
#include "core/store_facade/backup/import_intent.hpp"

namespace marlinde::backup {
namespace {

// A process of that id exists (one of another user's counts too). A process
// that took over the id of a dead owner keeps its files a while longer; the
// files of a running owner are never taken for abandoned.
bool is_running(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void remove_abandoned_work_files(const std::filesystem::path& directory,
                                 const std::function<bool(std::string_view name)>& keep) {
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error) return;
    std::vector<std::filesystem::path> abandoned;
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        auto owner = work_file_owner(name);
        if (!owner || is_running(*owner) || (keep && keep(name))) continue;
        abandoned.push_back(entry.path());
    }
    for (const auto& path : abandoned) std::filesystem::remove_all(path, error);
}

void remove_abandoned_backup_work(const LocalStore& store, const std::filesystem::path& also) {
    if (auto temp = system_temp_directory()) remove_abandoned_work_files(*temp);
    if (!also.empty()) remove_abandoned_work_files(also);
    const auto& database = store.database_path();
    if (!database || database_file::is_special_database_path(*database)) return;
    struct stat info {};
    if (::lstat(import_intent_path(*database).c_str(), &info) == 0) return;
    auto data_directory = data_directory_of(*database);
    remove_abandoned_work_files(data_directory.empty() ? std::filesystem::path(".") : data_directory);
}

}  // namespace marlinde::backup
