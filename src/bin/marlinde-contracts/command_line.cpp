/*
 * Picks the export by comparing the first argument after the program name, and turns the result
 * into an exit status. Three exports return 0 once written; the signature export returns its own
 * status, as it depends on source files that can fail.
 */
#include "command_line.hpp"

#include "command_declaration_export.hpp"
#include "migrations_export.hpp"
#include "signature_export.hpp"
#include "type_export.hpp"

namespace marlinde::contracts {

int run_contracts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string_view subcommand = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
    if (subcommand == "export-types") {
        out << export_types() + "\n";
        return 0;
    }
    if (subcommand == "export-command-declarations") {
        out << export_command_declarations() + "\n";
        return 0;
    }
    if (subcommand == "export-local-migrations") {
        export_local_migrations(out);
        return 0;
    }
    if (subcommand == "export-command-signatures") {
        // A matched subcommand proves that args holds at least two entries, so begin() + 2 is at
        // most end().
        const std::vector<std::string> paths(args.begin() + 2, args.end());
        if (paths.empty()) {
            err << std::string(kSignaturesUsage) + "\n";
            return 2;
        }
        return export_command_signatures(paths, out, err);
    }
    err << std::string(kUsage) + "\n";
    return 2;
}

}  // namespace marlinde::contracts
