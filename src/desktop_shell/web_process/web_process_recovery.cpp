/*
 * Chooses between reloading and showing the message; the message leaves last_reload_ unchanged, so
 * repeated ends do not extend the interval.
 */
#include "desktop_shell/web_process/web_process_recovery.hpp"

namespace marlinde::desktop_shell {

WebProcessRecoveryStep WebProcessRecovery::process_ended(Clock::time_point now) {
    if (last_reload_ && now - *last_reload_ < interval_) return WebProcessRecoveryStep::ShowMessage;
    last_reload_ = now;
    return WebProcessRecoveryStep::Reload;
}

}  // namespace marlinde::desktop_shell
