/*
 * Names a found value for error messages, and supplies the parts of JsonReader that can be built
 * on the virtual calls of any reader.
 */
#include "core/json/reader.hpp"

#include <fmt/format.h>

#include "core/json/json_text.hpp"

namespace marlinde::json {
namespace {

std::string float_text(double value) {
    std::string text = fmt::format("{}", value);
    // Text with an exponent, such as 1e+20, already reads as a float, and the n matches both inf
    // and nan, so none of these gets a suffix.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // "1000" reads as an integer
    return text;
}

}  // namespace

std::string describe(const JsonToken& token) {
    switch (token.type) {
        case JsonType::Null: return "null";
        case JsonType::Boolean: return token.boolean ? "boolean `true`" : "boolean `false`";
        case JsonType::Integer: return "integer `" + std::to_string(token.integer) + "`";
        case JsonType::Unsigned: return "integer `" + std::to_string(token.unsigned_value) + "`";
        case JsonType::Float: return "floating point `" + float_text(token.floating) + "`";
        case JsonType::String: {
            std::string out = "string ";
            // Escaping keeps quotation marks and line breaks in the found text from breaking up
            // the message.
            append_json_string(out, token.text);
            return out;
        }
        case JsonType::Object: return "object";
        case JsonType::Array: return "array";
        case JsonType::Other: break;
    }
    return "unsupported value";
}

// This default decodes the value and writes it again, so the original spelling is lost;
// JsonTextReader overrides it. read_any must directly follow the next_value that gave its head.
Result<std::string> JsonReader::next_raw_value() {
    JsonToken head = TRY(next_value());
    return to_compact_json(TRY(read_any(std::move(head))));
}

Result<void> JsonReader::skip_value() {
    JsonToken head = TRY(next_value());
    return skip(head);
}

}  // namespace marlinde::json
