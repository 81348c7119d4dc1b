#pragma once
#include "bin/marlinde/cli.hpp"
#include "core/error.hpp"

namespace marlinde::cli {

// Performs one command; prints its JSON line on success.
Result<void> run_cli_command(Cli cli);

}  // namespace marlinde::cli
