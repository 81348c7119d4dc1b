#pragma once
// Whether the page's first font family, system-ui, names a font installed
// here. The web view takes a family only when fontconfig's best match for it
// is the family the configuration put first, or one of that family's strong
// aliases; otherwise it looks the family up in vain for every face the page
// draws, and falls through to sans-serif. Without such a font the main window
// asks for sans-serif at once: the same font, without the lookups (a third of
// the page's first layout).
#include <fontconfig/fontconfig.h>

#include <string_view>

namespace marlinde::desktop_shell {

// In `config` (the current configuration when null).
bool interface_font_installed(FcConfig* config = nullptr);

// What the main window's first document says when it is not: an attribute of
// its root element, which the style sheet reads.
inline constexpr std::string_view kNoInterfaceFontAttribute = "data-interface-font=\"none\"";

}  // namespace marlinde::desktop_shell
