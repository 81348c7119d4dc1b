/*
 * Reads and writes the registered trigger under its lock, and builds the status record from a
 * binding the caller passes in. Building takes no lock itself.
 */
#include "desktop_services/shortcut_status/shortcut_status.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/platform_words.hpp"

namespace marlinde::shortcut_status {

namespace {
[[noreturn]] void binding_poisoned() {
    // data() can be printed with %s only because the view covers a whole string literal, which
    // ends in a null byte.
    std::fprintf(stderr, "%s\n", kBindingPoisoned.data());
    std::abort();
}
}  // namespace

std::optional<std::string> read_shortcut_binding(ShortcutBindingState& state) {
    auto lock = state.lock(kBindingPoisoned);
    if (!lock) binding_poisoned();
    // Returns a copy, so the caller holds no reference into the state once the lock is released.
    return **lock;
}

void write_shortcut_binding(ShortcutBindingState& state, std::optional<std::string> trigger) {
    auto lock = state.lock(kBindingPoisoned);
    if (!lock) binding_poisoned();
    **lock = std::move(trigger);
}

ShortcutStatus build_shortcut_status(std::optional<std::string> binding) {
    return {
        .preferred_trigger = std::string(kPreferredTrigger),
        .active_trigger_description = std::move(binding),
        .provider = std::string(platform::kShortcutProvider),
        .configure_supported = true,
        .conflicts = {},
        .app_private_scan_supported = false,
    };
}

}  // namespace marlinde::shortcut_status
