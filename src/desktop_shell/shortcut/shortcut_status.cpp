/*
 * Keeps the text of the active shortcut binding behind a lock and turns it into a status object
 * and then into JSON. The binding passes from the locked state into build_shortcut_status by
 * value, so no lock is held while the status is built or serialized.
 */
#include "desktop_shell/shortcut/shortcut_status.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/json/json_text.hpp"
#include "core/platform_words.hpp"

namespace marlinde::desktop_shell {

namespace {
// Being noreturn, it lets the callers dereference the lock result right after their check. The %s
// needs kBindingPoisoned to be null-terminated.
[[noreturn]] void binding_poisoned() {
    std::fprintf(stderr, "%s\n", kBindingPoisoned.data());
    std::abort();
}
}  // namespace

std::optional<std::string> read_shortcut_binding(ShortcutBindingState& state) {
    auto lock = state.lock(kBindingPoisoned);
    if (!lock) binding_poisoned();
    // The first dereference reaches the guard inside the result, the second the guarded optional.
    // The copy is made while the guard is still alive.
    return **lock;
}

void write_shortcut_binding(ShortcutBindingState& state, std::optional<std::string> trigger) {
    auto lock = state.lock(kBindingPoisoned);
    if (!lock) binding_poisoned();
    **lock = std::move(trigger);
}

// Only the binding varies; the other values are fixed, and an empty binding stays an empty
// optional.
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

std::string serialize_shortcut_status(const ShortcutStatus& status) {
    std::string out;
    json::JsonObjectWriter object(out);
    object.string("preferredTrigger", status.preferred_trigger);
    object.optional_string("activeTriggerDescription", status.active_trigger_description);
    object.string("provider", status.provider);
    object.boolean("configureSupported", status.configure_supported);
    // Each conflict is appended as an object of its own to the text it is given. A status from
    // build_shortcut_status has no conflicts, so the lambda does not run for it.
    json::append_json_array(object.member("conflicts"), status.conflicts, [](const ShortcutConflict& conflict, std::string& text) {
        json::JsonObjectWriter entry(text);
        entry.string("scope", conflict.scope);
        entry.string("trigger", conflict.trigger);
        entry.string("owner", conflict.owner);
        entry.string("source", conflict.source);
        entry.string("action", conflict.action);
        entry.close();
    });
    object.boolean("appPrivateScanSupported", status.app_private_scan_supported);
    // The writer works directly on `out`, so the object has to be closed before the text is
    // returned.
    object.close();
    return out;
}

}  // namespace marlinde::desktop_shell
