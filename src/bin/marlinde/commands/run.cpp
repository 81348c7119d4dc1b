/*
 * Runs a converted command through the runner stored beside it.
 */
#include "bin/marlinde/commands/run.hpp"

namespace marlinde::cli {

Result<void> run_cli_command(Cli cli) { return cli.run(cli.command); }

}  // namespace marlinde::cli
