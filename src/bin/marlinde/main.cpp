// The command-line program: parse one command, run it, report.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bin/marlinde/commands/run.hpp"
#include "bin/marlinde/grammar.hpp"
#include "bin/marlinde/output.hpp"
#include "core/unicode.hpp"

namespace {

// Writes by length, so a null byte inside the text does not cut it short.
void write_to(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

int cli_main(int argc, char** argv) {
    using namespace marlinde::cli;
    // A closed pipe must surface as a failed write, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The fallback name stays when there is no argv[0], when it has no last component or when that
    // is not valid UTF-8. "/opt/bin/marl" gives "marl" in the usage text.
    std::string program = "marlinde";
    if (argc > 0) {
        std::string name = std::filesystem::path(argv[0]).filename().string();
        if (!name.empty() && marlinde::is_valid_utf8(name)) program = name;
    }
    // With argc 0 there is no program name to skip, and the range must stay empty instead of
    // starting past its end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

    auto outcome = parse_arguments(args, program);
    // Without a command there is just text to show; the parser has already chosen its stream and
    // the exit status.
    if (!outcome.command) {
        write_to(outcome.to_stdout ? stdout : stderr, outcome.text);
        return outcome.status;
    }
    auto converted = convert_to_cli(*outcome.command);
    if (auto* message = std::get_if<std::string>(&converted)) {
        write_to(stderr, "error: " + *message + "\n\nUsage: " + program +
                             " <COMMAND>\n\nFor more information, try '--help'.\n");
        return 2;
    }
    auto result = run_cli_command(std::move(std::get<Cli>(converted)));
    if (!result) {
        write_to(stderr, render_error_report(result.error()));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return cli_main(argc, argv); }
