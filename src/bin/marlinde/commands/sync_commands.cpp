/*
 * Performs one sync pass or just loads the sync status, and prints a status in both cases. Either
 * way the store is opened first, from the database path of the chosen command.
 */
#include "bin/marlinde/commands/runners.hpp"
#include "bin/marlinde/commands/printers.hpp"
#include "bin/marlinde/commands/store_open.hpp"
#include "commands/application/sync_pass.hpp"
#include "commands/application/sync_steps.hpp"
#include "net/curl_http_transport.hpp"
#include "sync/token_store/token_store.hpp"

namespace marlinde::cli {

Result<void> run_sync_command(const SyncCommand& command) {
    if (const auto* run_once = std::get_if<SyncRunOnce>(&command)) {
        auto store = TRY(open_cli_store(run_once->db));
        auto status = TRY(application::execute_sync_pass(
            store,
            application::cloud_sync_services(std::make_shared<sync::SecretServiceTokenStore>(), net::make_curl_http_transport),
            "sync_run_once"));
        return print_sync_status(status);
    }
    // std::get throws for another type, so a further SyncCommand alternative needs its own branch
    // before this line.
    auto store = TRY(open_cli_store(std::get<SyncStatusCmd>(command).db));
    auto status = TRY(application::load_sync_status(store));
    return print_sync_status(status);
}

}  // namespace marlinde::cli
