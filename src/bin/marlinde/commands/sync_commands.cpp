#include "bin/marlinde/commands/arms.hpp"
#include "bin/marlinde/commands/printers.hpp"
#include "bin/marlinde/commands/store_open.hpp"
#include "commands/application/sync_steps.hpp"

namespace marlinde::cli {

Result<void> run_sync_command(const SyncCommand& command) {
    if (std::holds_alternative<SyncRunOnce>(command))
        return Error("sync run-once is not available in this build");
    auto store = TRY(open_cli_store(std::get<SyncStatusCmd>(command).db));
    auto status = TRY(app::load_sync_status(store));
    return print_sync_status(status);
}

}  // namespace marlinde::cli
