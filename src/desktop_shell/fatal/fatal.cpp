/*
 * Reports a fatal message, flushes the open output streams and ends the process; the flush must
 * come first because _Exit skips it, along with destructors and exit handlers.
 */
#include "desktop_shell/fatal/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop_services/logging/crash_hook.hpp"

namespace marlinde::desktop_shell {

void exit_fatally(std::string_view message, const Error& error) {
    exit_fatally(std::string(message) + ": " + error.joined());
}

void exit_fatally(std::string_view message) {
    logging::report_fatal_error(message);
    std::fflush(nullptr);
    std::_Exit(kFatalExitStatus);
}

}  // namespace marlinde::desktop_shell
