#pragma once
// The command line of marlinde-contracts: one subcommand, matched exactly.
// Beside the three exports of the usage line, export-command-declarations
// writes the web UI's command declarations for the build target
// web_contract_types (command_declaration_export.hpp).
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace marlinde::contracts {

inline constexpr std::string_view kUsage =
    "usage: marlinde-contracts <export-types|export-command-signatures|export-local-migrations>";
inline constexpr std::string_view kSignaturesUsage = "usage: marlinde-contracts export-command-signatures <paths...>";

// `args` holds the program's arguments, its own name first. Returns the exit
// status: 0 after an export, 1 when a source file fails, 2 on a usage error.
int run_contracts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace marlinde::contracts
