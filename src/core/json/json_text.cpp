#include "core/json/json_text.hpp"

#include <charconv>

#include "core/json/utf8.hpp"

namespace marlinde::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool needs_care(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

template <class Int>
void append_decimal(std::string& out, Int value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 24 characters hold every 64-bit integer
    out.append(buffer, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && !needs_care(static_cast<unsigned char>(text[run]))) ++run;
        out.append(text.substr(i, run - i));
        i = run;
        if (i == text.size()) break;

        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const json::Utf8Step step = json::utf8_step(text, i);
            if (step.valid)
                out.append(text.substr(i, step.length));
            else
                out.append(kReplacement);
            i += step.length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
        ++i;
    }
    out += '"';
}

void append_json_integer(std::string& out, std::int64_t value) { append_decimal(out, value); }
void append_json_unsigned(std::string& out, std::uint64_t value) { append_decimal(out, value); }
void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_json_null(std::string& out) { out += "null"; }

void append_json_value(std::string& out, const nlohmann::json& value) { out += to_compact_json(value); }

std::string to_compact_json(const nlohmann::json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        // Not reachable with the replacing handler; keep the no-throw promise anyway.
        return "null";
    }
}

JsonObjectWriter::JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

std::string& JsonObjectWriter::member(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    append_json_string(out_, name);
    out_ += ':';
    return out_;
}

void JsonObjectWriter::string(std::string_view name, std::string_view value) {
    append_json_string(member(name), value);
}

void JsonObjectWriter::optional_string(std::string_view name, const std::optional<std::string>& value) {
    if (value)
        append_json_string(member(name), *value);
    else
        append_json_null(member(name));
}

void JsonObjectWriter::integer(std::string_view name, std::int64_t value) { append_json_integer(member(name), value); }

void JsonObjectWriter::optional_integer(std::string_view name, const std::optional<std::int64_t>& value) {
    if (value)
        append_json_integer(member(name), *value);
    else
        append_json_null(member(name));
}

void JsonObjectWriter::unsigned_integer(std::string_view name, std::uint64_t value) {
    append_json_unsigned(member(name), value);
}

void JsonObjectWriter::boolean(std::string_view name, bool value) { append_json_bool(member(name), value); }

void JsonObjectWriter::value(std::string_view name, const nlohmann::json& json_value) {
    append_json_value(member(name), json_value);
}

void JsonObjectWriter::close() { out_ += '}'; }

Result<nlohmann::json> parse_json(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return Error(error.what());
    }
}

}  // namespace marlinde::json
