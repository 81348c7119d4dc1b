#pragma once
// The tray icon image embedded in the program.
#include <span>

namespace marlinde::desktop_shell {

// A PNG file of 858 bytes: 256 x 256, 8-bit RGBA, every pixel opaque #1F5E4A.
std::span<const unsigned char> tray_icon_png();

}  // namespace marlinde::desktop_shell
