// A forwarder whose function cannot be found (lazy_libraries/): the command
// ends as any failed command does, with its report and exit status 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bin/marlinde/output.hpp"
#include "lazy_libraries/lazy_libraries.hpp"

extern "C" void marlinde_lazy_unavailable(const char* library, const char* name, const char* reason) {
    auto report = marlinde::cli::render_error_report(
        marlinde::Error("load " + std::string(name) + " from " + library, marlinde::Error(reason)));
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}
