#pragma once
// Which attachment files may be handed to the system's default application.
// Refused, with "opening executable attachments is blocked for security
// reasons": the blocked extensions (js, sh, exe, bat, cmd, com, msi, scr, vbs,
// vbe, jse, ps1, app, bash, desktop, and on Linux appimage, run, bin, py, pl,
// jar, in any letter case), a file with an execute bit, and content that is an
// executable, a shared library, a script or a desktop entry. The file's real
// path must stay inside the attachment area, so a link cannot lead out of it.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::desktop_commands {

inline constexpr std::string_view kExecutableAttachmentBlocked =
    "opening executable attachments is blocked for security reasons";

// The extension rule alone, on the file name of `path`: the text after the
// last dot, unless that dot is the name's first character.
bool has_blocked_attachment_extension(std::string_view path);

// The real path to open, or the refusal. `asset_area` is <data>/assets/items.
// A file that cannot be inspected fails with "open attachment: <reason>".
Result<std::filesystem::path> check_attachment_may_open(const std::filesystem::path& path,
                                                        const std::filesystem::path& asset_area);

}  // namespace marlinde::desktop_commands
