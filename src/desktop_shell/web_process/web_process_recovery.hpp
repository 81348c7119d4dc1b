#pragma once
// What a window does when the web process of its page ends unexpectedly: it
// loads the page again, at most once in 10 seconds. An end within that time
// of the last load shows a message in the window instead, from which the
// user loads the page again. Main thread only.
#include <chrono>
#include <optional>

namespace marlinde::desktop_shell {

inline constexpr std::chrono::milliseconds kWebProcessReloadInterval = std::chrono::seconds(10);

enum class WebProcessRecoveryStep { Reload, ShowMessage };

class WebProcessRecovery {
public:
    using Clock = std::chrono::steady_clock;

    explicit WebProcessRecovery(std::chrono::milliseconds interval = kWebProcessReloadInterval) : interval_(interval) {}

    // The step for a web process that ended at `now`; a reload counts from `now`.
    WebProcessRecoveryStep process_ended(Clock::time_point now);
    // The user loaded the page again from the message.
    void reloaded(Clock::time_point now) { last_reload_ = now; }

private:
    std::chrono::milliseconds interval_;
    std::optional<Clock::time_point> last_reload_;
};

}  // namespace marlinde::desktop_shell
