/*
 * Strings, numbers and whole records are appended straight to the caller's std::string, while
 * generic values go through nlohmann's dump. Both string functions share one template, which
 * copies clean stretches in bulk and deals with the single byte or sequence that ends each.
 * JsonObjectWriter holds just a reference to the output and a first-member flag, so calls must
 * come in the order of the text: a member, its one value, the next member, and close() last.
 * Parsing tries parse_json_value first, then falls back to nlohmann's SAX parser with a builder
 * that counts depth.
 */
#include "core/json/json_text.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/json/json_syntax.hpp"
#include "core/json/utf8.hpp"
#include "core/json/value_parser.hpp"

namespace marlinde::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

template <class Int>
void append_decimal(std::string& out, Int value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;  // 24 characters hold every 64-bit integer
    // to_chars writes no terminator, so the returned end pointer bounds the text. The longest
    // results, such as -9223372036854775808, take 20 characters.
    out.append(buffer, end);
}

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
    }
}

// Appends the JSON string of `text`. Runs of ASCII and well-formed UTF-8 are
// copied whole; an ill-formed sequence becomes U+FFFD, or, when the text must
// be well-formed, ends the writing with false.
template <bool kReplaceIllFormed>
bool append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        // Well-formed multi-byte characters extend the stretch instead of ending it, so
        // "caf\xc3\xa9" goes out in one append: a plain run of 3 bytes, then a step of 2.
        while (i < text.size()) {
            i += json_plain_run(text.substr(i));
            // The end must be tested first, since text[i] is read right after it.
            if (i == text.size() || static_cast<unsigned char>(text[i]) < 0x80) break;
            const Utf8Step step = utf8_step(text, i);
            if (!step.valid) break;
            i += step.length;
        }
        // The stretch is empty when the text starts with a byte to escape, or when two such bytes
        // are adjacent.
        out.append(text.data() + start, i - start);
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            append_escape(out, c);
            ++i;
            continue;
        }
        // The opening quotation mark and the text before the bad sequence stay in `out`; a caller
        // that wants to go on must drop them itself.
        if constexpr (!kReplaceIllFormed) return false;
        out.append(kReplacement);
        // The length of the ill-formed step is what one U+FFFD stands for: E2 82 before a letter
        // is replaced as one, C0 AF as two.
        i += utf8_step(text, i).length;
    }
    out += '"';
    return true;
}

}  // namespace

// The result can be ignored: the replacing form has no path that returns false.
void append_json_string(std::string& out, std::string_view text) { append_string<true>(out, text); }

bool append_well_formed_json_string(std::string& out, std::string_view text) { return append_string<false>(out, text); }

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

// `out` must outlive the writer. Text already in it is kept, so an object can be written in the
// middle of an array.
JsonObjectWriter::JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

// The result is the output itself, so a nested JsonObjectWriter may be built on it, provided it is
// closed before the next member starts. Names are not compared: using one twice writes it twice.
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

// An absent value is written as null; the member itself is never left out.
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

// No destructor writes the brace, so an object left without this call stays open in the text. With
// no members the result is {}.
void JsonObjectWriter::close() { out_ += '}'; }

namespace {

// nlohmann's own value builder, refusing nesting past kMaxJsonDepth: its
// parser keeps its own stack, but writing, copying and comparing a value
// recurse once per level.
class BoundedValueBuilder {
public:
    using json = nlohmann::json;
    // The `true` lets the builder throw on a parse error; parse_json catches that and keeps its
    // message.
    explicit BoundedValueBuilder(json& root) : builder_(root, true) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(json::string_t& value) { return builder_.string(value); }
    bool binary(json::binary_t& value) { return builder_.binary(value); }
    bool key(json::string_t& value) { return builder_.key(value); }
    // The depth is checked before the builder opens the container. A false result stops the SAX
    // parse, so no matching end call follows a refused start.
    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    // Throws the parser's error, as a parse does.
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        return builder_.parse_error(position, token, error);
    }
    bool too_deep() const { return too_deep_; }

private:
    // Counts first and compares afterwards: with a bound of 256 the 256th open container passes
    // and the 257th is refused. Siblings do not add up, since each end call takes its level off
    // again.
    bool enter() {
        too_deep_ = ++depth_ > kMaxJsonDepth;
        return !too_deep_;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text) {
    if (auto value = parse_json_value(text)) return std::move(*value);
    // Only the generic parser's own message will do for what it refuses.
    try {
        nlohmann::json value;
        BoundedValueBuilder builder(value);
        // A refusal for depth comes back as false without an exception, so the flag is what tells
        // it apart; syntax errors leave through the catch below.
        if (!nlohmann::json::sax_parse(text, &builder) && builder.too_deep())
            return Error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        return value;
    } catch (const nlohmann::json::exception& error) {
        return Error(error.what());
    }
}

}  // namespace marlinde::json
