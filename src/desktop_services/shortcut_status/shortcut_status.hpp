#pragma once
// The quick-capture shortcut's diagnosis: which trigger this program last
// registered (ShortcutBindingState), and the status record both shortcut
// commands answer (its JSON form is in shortcut_status_json.hpp).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/guarded.hpp"

namespace marlinde::shortcut_status {

// The trigger in the status record and in log lines.
inline constexpr std::string_view kPreferredTrigger = "CTRL+SHIFT+SPACE";
// The trigger as recorded once registered.
inline constexpr std::string_view kActiveTriggerDescription = "Ctrl+Shift+Space";
inline constexpr std::string_view kBindingPoisoned = "shortcut binding state lock poisoned";

// Declaration order of the enumerations, as the UI's contract types list them.
inline constexpr std::array<std::string_view, 4> kShortcutProviders = {"xdg-desktop-portal", "windows-global-shortcut",
                                                                       "macos-global-shortcut", "unsupported"};
inline constexpr std::array<std::string_view, 4> kShortcutConflictScopes = {"gnome-system", "gnome-custom",
                                                                            "marlinde-app", "app-private-unsupported"};

// The trigger this program last registered, if any.
using ShortcutBindingState = Guarded<std::optional<std::string>>;

// A poisoned lock is fatal for both: "shortcut binding state lock poisoned".
std::optional<std::string> read_shortcut_binding(ShortcutBindingState& state);
void write_shortcut_binding(ShortcutBindingState& state, std::optional<std::string> trigger);

struct ShortcutConflict {
    std::string scope;
    std::string trigger;
    std::string owner;
    std::string source;
    std::string action;
};

struct ShortcutStatus {
    std::string preferred_trigger;
    std::optional<std::string> active_trigger_description;
    std::string provider;
    bool configure_supported = false;
    std::vector<ShortcutConflict> conflicts;
    bool app_private_scan_supported = false;
};

// This build's status: our own X11 key grab as the provider, no conflict scan.
ShortcutStatus build_shortcut_status(std::optional<std::string> binding);

}  // namespace marlinde::shortcut_status
