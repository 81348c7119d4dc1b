/*
 * Supplies the tray's fixed menu rows and derives its id and title from the profile name.
 */
#include "desktop_shell/tray/tray_menu.hpp"

#include <array>

namespace marlinde::desktop_shell {

std::span<const TrayMenuSpec> tray_menu_spec() {
    // Static storage keeps the returned span valid after the call.
    static constexpr std::array<TrayMenuSpec, 4> rows{{
        {kOpenMarlindeId, "Open Marlinde", true, TrayMenuKind::Action},
        {kQuickCaptureId, "Quick Capture", true, TrayMenuKind::Action},
        {"separator", "", false, TrayMenuKind::Separator},
        {kQuitMarlindeId, "Quit Marlinde", true, TrayMenuKind::Action},
    }};
    return rows;
}

std::string tray_slug(std::string_view text) {
    std::string slug;
    bool pending_dash = false;
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) {
            // A dash is only noted here and written before the next kept character, which drops
            // leading and trailing ones: "Ab--C9__" becomes "ab-c9".
            pending_dash = !slug.empty();
            continue;
        }
        if (pending_dash) slug.push_back('-');
        pending_dash = false;
        // In ASCII the capitals come before the small letters, so a letter up to 'Z' is upper
        // case.
        slug.push_back(letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return slug.empty() ? "profile" : slug;
}

TrayIdentity resolve_tray_identity(std::string_view profile) {
    if (profile == "stable") return {"marlinde-tray", std::nullopt};
    if (profile == "dev") return {"marlinde-tray-dev", "Dev"};
    return {"marlinde-tray-" + tray_slug(profile), std::string(profile)};
}

}  // namespace marlinde::desktop_shell
