#include "bin/marlinde/commands/run.hpp"

#include <type_traits>

namespace marlinde::cli {
namespace {

Error not_available(std::string_view command) {
    return Error(std::string(command) + " is not available in this build");
}

}  // namespace

Result<void> run_cli_command(Cli cli) {
    return std::visit(
        [](auto& command) -> Result<void> {
            using C = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<C, SyncCommand>) {
                if (std::holds_alternative<SyncRunOnce>(command)) return not_available("sync run-once");
                return not_available("sync status");
            } else if constexpr (std::is_same_v<C, BackupCommand>) {
                return not_available("backup");
            } else {
                return not_available("this command");
            }
        },
        cli.command);
}

}  // namespace marlinde::cli
