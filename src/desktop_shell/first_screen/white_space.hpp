#pragma once
// White space as the page's script counts it when it shows a body in a row.
#include <string>
#include <string_view>

namespace marlinde::desktop_shell {

// Runs of white space (ASCII white space, line and paragraph separators,
// no-break and other Unicode spaces, the byte order mark) become single
// blanks, none at either end.
std::string collapse_white_space(std::string_view text);

}  // namespace marlinde::desktop_shell
