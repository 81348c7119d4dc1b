/*
 * Escapes text in one pass over its bytes, so an ampersand that already begins a reference is
 * escaped again, and the bytes of UTF-8 characters pass through unchanged.
 */
#include "core/html_text.hpp"

namespace marlinde {

void append_html_text(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

std::string html_text(std::string_view text) {
    std::string out;
    // Exact when nothing needs escaping; each reference grows the string past it.
    out.reserve(text.size());
    append_html_text(out, text);
    return out;
}

}  // namespace marlinde
