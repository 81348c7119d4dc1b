#pragma once
// The command runners: each opens what it needs, performs its one operation and
// prints its line as its last step.
#include "bin/marlinde/cli.hpp"
#include "core/error.hpp"

namespace marlinde::cli {

Result<void> run_capture(const Capture& command);
Result<void> run_list(const List& command);
Result<void> run_search(const Search& command);
Result<void> run_delete(const Delete& command);
Result<void> run_restore(const Restore& command);
Result<void> run_update(const Update& command);

Result<void> run_space_command(const SpaceCommand& command);
Result<void> run_sync_command(const SyncCommand& command);
Result<void> run_profile_command(const ProfileCommand& command);
Result<void> run_backup_command(const BackupCommand& command);

}  // namespace marlinde::cli
