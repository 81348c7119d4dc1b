/*
 * Lays out JSON in one pass over its characters, without parsing it: strings are copied whole, and
 * outside them brackets, commas and colons alone decide where line breaks and spaces go.
 */
#include "backup/pretty_json.hpp"

#include "core/json/utf8.hpp"

namespace marlinde::backup {
namespace {

void new_line(std::string& out, std::size_t depth) {
    out += '\n';
    out.append(2 * depth, ' ');
}

}  // namespace

std::string pretty_json(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() + compact.size() / 2);
    std::size_t depth = 0;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        char c = compact[i];
        switch (c) {
            case '"': {
                // Copy the string through its closing quote; escapes never end it.
                std::size_t end = i + 1;
                while (end < compact.size() && compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
                // If the closing quote is absent, end lies past the text and substr shortens the
                // copy to what is there.
                out.append(compact.substr(i, end + 1 - i));
                i = end;
                break;
            }
            case '{':
            case '[': {
                char close = c == '{' ? '}' : ']';
                if (i + 1 < compact.size() && compact[i + 1] == close) {
                    out += c;
                    out += close;
                    ++i;
                    break;
                }
                out += c;
                new_line(out, ++depth);
                break;
            }
            case '}':
            case ']':
                // Steps back a level before starting the line, so the bracket aligns with the line
                // that opened it. Brackets have to balance, since depth is unsigned.
                new_line(out, --depth);
                out += c;
                break;
            case ',':
                out += ',';
                new_line(out, depth);
                break;
            case ':': out += ": "; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace marlinde::backup
