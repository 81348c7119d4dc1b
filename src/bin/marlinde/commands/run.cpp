#include "bin/marlinde/commands/run.hpp"

#include <type_traits>

#include "bin/marlinde/commands/arms.hpp"
#include "bin/marlinde/qa/smoke/local_smoke.hpp"
#include "bin/marlinde/qa/stress/local_stress.hpp"

namespace marlinde::cli {
namespace {

Result<void> run_qa_command(const QaCommand& command) {
    if (const auto* smoke = std::get_if<QaLocalSmoke>(&command)) return run_local_smoke(smoke->db);
    const auto& stress = std::get<QaLocalStress>(command);
    return run_local_stress(stress.db, stress.items, stress.spaces);
}

}  // namespace

Result<void> run_cli_command(Cli cli) {
    return std::visit(
        [](const auto& command) -> Result<void> {
            using C = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<C, Capture>) return run_capture(command);
            else if constexpr (std::is_same_v<C, List>) return run_list(command);
            else if constexpr (std::is_same_v<C, Search>) return run_search(command);
            else if constexpr (std::is_same_v<C, Delete>) return run_delete(command);
            else if constexpr (std::is_same_v<C, Restore>) return run_restore(command);
            else if constexpr (std::is_same_v<C, Update>) return run_update(command);
            else if constexpr (std::is_same_v<C, SpaceCommand>) return run_space_command(command);
            else if constexpr (std::is_same_v<C, SyncCommand>) return run_sync_command(command);
            else if constexpr (std::is_same_v<C, QaCommand>) return run_qa_command(command);
            else if constexpr (std::is_same_v<C, ProfileCommand>) return run_profile_command(command);
            else return run_backup_command(command);
        },
        cli.command);
}

}  // namespace marlinde::cli
