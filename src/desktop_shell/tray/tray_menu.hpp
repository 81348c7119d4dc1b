#pragma once
// The tray's menu and identity, independent of the toolkit that shows them.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marlinde::desktop_shell {

enum class TrayMenuKind { Action, Separator };

struct TrayMenuSpec {
    std::string_view id;
    std::string_view label;  // empty for the separator
    bool enabled = true;
    TrayMenuKind kind = TrayMenuKind::Action;
};

inline constexpr std::string_view kOpenMarlindeId = "open-marlinde";
inline constexpr std::string_view kQuickCaptureId = "quick-capture";
inline constexpr std::string_view kQuitMarlindeId = "quit-marlinde";

// The four rows, in menu order.
std::span<const TrayMenuSpec> tray_menu_spec();

struct TrayIdentity {
    std::string id;
    std::optional<std::string> title;
    bool operator==(const TrayIdentity&) const = default;
};

// "stable": marlinde-tray, no title; "dev": marlinde-tray-dev, "Dev"; any
// other: marlinde-tray-<slug>, the profile name.
TrayIdentity resolve_tray_identity(std::string_view profile);

// ASCII letters (lower-cased) and digits kept, every other run one "-" (never
// leading), trailing "-" removed, "profile" when nothing is left.
std::string tray_slug(std::string_view text);

}  // namespace marlinde::desktop_shell
