#pragma once
// Text written into HTML: "&", "<", ">", the double and the single quote as
// character references, so that a value can stand in an element or a quoted
// attribute of either kind.
#include <string>
#include <string_view>

namespace marlinde {

void append_html_text(std::string& out, std::string_view text);
std::string html_text(std::string_view text);

}  // namespace marlinde
