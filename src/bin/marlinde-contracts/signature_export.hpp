#pragma once
// `export-command-signatures`: reads each named source file, scans it, and
// prints every file's commands as one JSON list.
#include <ostream>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace marlinde::contracts {

// The whole file as UTF-8 text; the error is the reader's description.
Result<std::string> read_source_file(const std::string& path);

// Returns the exit status: 0 after printing the list, 1 after writing the
// first failure to `err` (and nothing to `out`).
int export_command_signatures(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err);

}  // namespace marlinde::contracts
