/*
 * Connects a shortcut service to the action that shows the quick-capture window. Registration
 * wraps the action in a handler, which the service then calls with key states, and a failed action
 * ends in the log and on standard error instead of reaching the service.
 */
#include "desktop_shell/shortcut/quick_capture_shortcut.hpp"

#include <fmt/format.h>
#include <cstdio>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/platform_words.hpp"
#include "desktop_services/shortcut_status/shortcut_status.hpp"

namespace marlinde::desktop_shell {

Result<void> register_quick_capture_shortcut(GlobalShortcutService& service,
                                             std::function<Result<void>()> show_quick_capture) {
    // On this early return the new callback is discarded, and the one from the first registration
    // stays in effect.
    if (service.is_registered()) return ok();
    // TRY hands a refusal to the caller before the log line below, so that line appears only after
    // a successful registration.
    TRY(service.register_shortcut([show = std::move(show_quick_capture)](ShortcutKeyState state) {
        handle_quick_capture_shortcut(state, show);
    }));
    log_message(
        LogLevel::Info, kShortcutsLogTarget,
        fmt::format("Marlinde {} shortcut registered: {}", platform::kPlatformWord, shortcut_status::kPreferredTrigger));
    return ok();
}

void handle_quick_capture_shortcut(ShortcutKeyState state, const std::function<Result<void>()>& show_quick_capture) {
    if (state != ShortcutKeyState::Pressed) return;
    auto shown = show_quick_capture();
    if (shown) return;
    // The joined text includes the causes, for example "quick-capture window is not available:
    // destroyed".
    const std::string error = shown.error().joined();
    log_message(LogLevel::Error, kShortcutsLogTarget,
                fmt::format("Marlinde {} shortcut activation failed trigger={} error={}", platform::kPlatformWord,
                            shortcut_status::kPreferredTrigger, error));
    std::fputs(fmt::format("Marlinde {} shortcut activation failed trigger={}: {}\n", platform::kPlatformWord,
                           shortcut_status::kPreferredTrigger, error)
                   .c_str(),
               stderr);
}

}  // namespace marlinde::desktop_shell
