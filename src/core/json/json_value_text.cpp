/*
 * Holds a JSON value as text checked on the way in, and parses it again when the value is asked
 * for or two different texts are compared.
 */
#include "core/json/json_value_text.hpp"

#include <ostream>

#include "core/json/json_syntax.hpp"
#include "core/json/json_text.hpp"

namespace marlinde::json {

JsonValueText::JsonValueText(const nlohmann::json& value) : text_(to_compact_json(value)) {}

Result<JsonValueText> JsonValueText::from_text(std::string_view text) {
    JsonValueText checked;
    if (is_json_text(text)) {
        checked.text_.assign(text.data(), text.size());
        return checked;
    }
    // The parser's own message; should it take the text after all, its value does.
    auto parsed = TRY(parse_json(text));
    return JsonValueText(parsed);
}

Result<nlohmann::json> JsonValueText::parse() const { return parse_json(text_); }

bool operator==(const JsonValueText& a, const JsonValueText& b) {
    // Identical texts need no parse, so even a value nested too deep equals its copy. Otherwise a
    // side that fails to parse makes the two unequal.
    if (a.text_ == b.text_) return true;
    auto x = a.parse();
    auto y = b.parse();
    return x && y && *x == *y;
}

std::ostream& operator<<(std::ostream& out, const JsonValueText& value) { return out << value.text(); }

}  // namespace marlinde::json
