#pragma once
// The crash hook: on a fatal signal or std::terminate it writes one report
// line (profile, version, session, backtrace status and the crash's own
// description) to the log and to standard error, then the backtrace to the
// log, and hands the crash on to what was installed before it (for a signal
// with no earlier handler: its default action, so the process still dies of
// it). Inside the signal handler only async-signal-safe calls are made, and
// the log is only try-locked, so a crash inside the logger cannot deadlock.
#include <string_view>

#include "core/log_targets.hpp"

namespace marlinde::logging {

// The backtrace switch: unset or "0" means no backtrace is captured.
inline constexpr const char* kBacktraceSwitch = "MARLINDE_BACKTRACE";

// Installs the hook once per process (later calls do nothing), keeping copies
// of the profile and version. XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP and the
// backtrace switch are read here, since a signal handler cannot read the
// environment safely.
void install_crash_hook(std::string_view profile, std::string_view version);

// Reports a fatal error of the program (the message, then its causes) as the
// hook reports a crash, without ending the process; before the hook is
// installed, the message alone goes to standard error.
void report_fatal_error(std::string_view message);

}  // namespace marlinde::logging
