#pragma once
// Tidying after exports and imports that were killed: their working files
// (named with the owning process id) are removed once that process is gone.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/store.hpp"

namespace marlinde::backup {

// Removes every working file of ours directly in `directory` whose owner is
// no longer running, with its content; one whose name `keep` accepts stays.
// Errors are ignored: this only tidies.
void remove_abandoned_work_files(const std::filesystem::path& directory,
                                 const std::function<bool(std::string_view name)>& keep = {});

// The same in the temporary directory, in the profile's data directory
// (unless an interrupted import's intent still names its staging there: the
// next store open settles that) and in `also` (an export's output folder).
void remove_abandoned_backup_work(const LocalStore& store, const std::filesystem::path& also = {});

}  // namespace marlinde::backup
