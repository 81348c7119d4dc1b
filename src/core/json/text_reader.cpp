/*
 * Pulls JSON out of a text in memory one token at a time, moving a single byte position forward
 * and never back over a value. A container yields just its head and pushes a frame on a stack; the
 * caller then walks it by alternating next_member or next_element with next_value until the
 * container reports its end and its frame is popped. Scalars are complete once their token is
 * returned. Skipping and generic reading are built on these same three calls, while the raw reader
 * scans bytes without touching the stack. Errors turn the byte position into a line and column.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/json/json_error.hpp"
#include "core/json/reader.hpp"
#include "core/json/utf8.hpp"

namespace marlinde::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Encodes one code point as one to four bytes, the lead byte telling the length and each further
// byte carrying six bits. For example 0x20AC becomes E2 82 AC. Surrogates are not checked here, so
// read_string_body has to combine or refuse them first.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A decimal number beyond the double range overflows when its magnitude is
// large and underflows to zero when it is small; from_chars reports both alike.
bool overflows(std::string_view number) {
    // Estimates the power of ten of the leading nonzero digit. 123e-400 gives 2 - 400 = -398, an
    // underflow; 0.001e400 gives -3 + 400 = 397, an overflow. The estimate decides only because
    // from_chars has already found the number out of range, which puts it far from zero either
    // way.
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long magnitude = 0;
    std::size_t int_digits = 0;
    while (i < number.size() && number[i] == '0') ++i;
    while (i < number.size() && is_digit(number[i])) ++i, ++int_digits;
    if (int_digits > 0) {
        magnitude = static_cast<long>(int_digits) - 1;
        while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
    } else if (i < number.size() && number[i] == '.') {
        ++i;
        long zeros = 0;
        while (i < number.size() && number[i] == '0') ++i, ++zeros;
        magnitude = -(zeros + 1);
        while (i < number.size() && number[i] != 'e' && number[i] != 'E') ++i;
    }
    if (i < number.size()) {  // exponent
        ++i;
        bool negative = false;
        if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
        long exponent = 0;
        // The cap is applied at each digit, so a very long exponent cannot overflow the long.
        for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 100000L);
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
}

}  // namespace

JsonTextReader::JsonTextReader(std::string_view text) : text_(text) {}

Error JsonTextReader::fail_at(std::size_t at, std::string message) const {
    // A failed raw string scan can leave the position one past the end, when a backslash is the
    // last byte.
    at = std::min(at, text_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text_[i] == '\n') ++line, line_start = i + 1;
    message += " at line " + std::to_string(line) + " column " + std::to_string(at - line_start + 1);
    return Error(std::move(message));
}

// Faults found after a value point at its last byte.
Error JsonTextReader::fail(std::string message) const { return fail_at(pos_ == 0 ? 0 : pos_ - 1, std::move(message)); }

// Syntax faults point at the offending byte (or the end of the text).
Error JsonTextReader::syntax(std::string_view fault) const { return fail_at(pos_, syntax_message(fault)); }

// next_element has already consumed the comma and whitespace but not the surplus element, so the
// position is on its first byte. For two expected elements, [1,2,3] is reported at column 6.
Error JsonTextReader::too_many_elements(std::string_view) const { return fail_at(pos_, trailing_characters_message()); }

void JsonTextReader::skip_whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

Result<void> JsonTextReader::finish() {
    skip_whitespace();
    if (pos_ < text_.size()) return fail_at(pos_, trailing_characters_message());
    return ok();
}

Result<void> JsonTextReader::enter(bool object) {
    // Checked before the bracket is consumed, so the fault points at it. The limit also bounds the
    // recursion of read_any, which goes one level deeper for each open frame.
    if (stack_.size() >= kMaxJsonDepth) return syntax("nesting too deep");
    ++pos_;
    // The second value marks that no member or element has been read yet, which is what lets the
    // first one come without a comma.
    stack_.push_back({object, true});
    return ok();
}

// Expects the position to be where a value may start: separators belong to next_member and
// next_element. After an Object or Array token the caller must walk or skip the contents before
// reading anything outside it, since the new frame is now on top.
Result<JsonToken> JsonTextReader::next_value() {
    skip_whitespace();
    if (pos_ >= text_.size()) return syntax("EOF while parsing a value");
    JsonToken token;
    switch (text_[pos_]) {
        case '{':
            TRY(enter(true));
            token.type = JsonType::Object;
            return token;
        case '[':
            TRY(enter(false));
            token.type = JsonType::Array;
            return token;
        case '"':
            ++pos_;
            token.type = JsonType::String;
            token.text = TRY(read_string_body());
            return token;
        case 't':
            token.type = JsonType::Boolean;
            token.boolean = true;
            return read_literal("true", std::move(token));
        // The token goes on as constructed, so false rests on the default boolean, and null below
        // on the default type.
        case 'f': token.type = JsonType::Boolean; return read_literal("false", std::move(token));
        case 'n': return read_literal("null", std::move(token));
        default:
            if (text_[pos_] == '-' || is_digit(text_[pos_])) return read_number();
            return syntax("expected value");
    }
}

// Stops right after the word without looking at what follows. In "truex" the value is read as true
// and the x is refused by the next separator check or by finish.
Result<JsonToken> JsonTextReader::read_literal(std::string_view word, JsonToken token) {
    for (char expected : word) {
        if (pos_ >= text_.size()) return syntax("EOF while parsing a value");
        if (text_[pos_] != expected) return syntax("expected value");
        ++pos_;
    }
    return token;
}

// Checks the JSON grammar by hand before converting, because from_chars alone would accept forms
// such as "1." that JSON forbids. A fraction or exponent makes the number floating point even when
// its value is whole, so 1e2 is a Float.
Result<JsonToken> JsonTextReader::read_number() {
    const std::size_t start = pos_;
    bool whole = true;
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return syntax("invalid number");
    if (text_[pos_] == '0') {
        ++pos_;
        // A leading zero must stand alone: 01 is refused at the 1.
        if (pos_ < text_.size() && is_digit(text_[pos_])) return syntax("invalid number");
    } else {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        whole = false;
        ++pos_;
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return syntax("invalid number");
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        whole = false;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return syntax("invalid number");
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }

    const std::string_view number = text_.substr(start, pos_ - start);
    const char* first = number.data();
    const char* last = number.data() + number.size();
    JsonToken token;
    if (whole) {
        if (number.starts_with('-')) {
            // Covers down to -9223372036854775808; anything lower falls through to floating point.
            // -0 reads as the integer 0 and loses its sign, unlike -0.0.
            auto [end, ec] = std::from_chars(first, last, token.integer);
            if (ec == std::errc() && end == last) {
                token.type = JsonType::Integer;
                return token;
            }
        } else {
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && end == last) {
                // Unsigned is kept for values above 9223372036854775807, so a reader of unsigned
                // numbers has to accept Integer tokens as well.
                if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    token.type = JsonType::Integer;
                    token.integer = static_cast<std::int64_t>(value);
                } else {
                    token.type = JsonType::Unsigned;
                    token.unsigned_value = value;
                }
                return token;
            }
        }
        // Whole numbers beyond both integer ranges read as floating point.
    }
    token.type = JsonType::Float;
    auto [end, ec] = std::from_chars(first, last, token.floating);
    if (ec == std::errc::result_out_of_range) {
        if (overflows(number)) return fail_at(start, syntax_message("number out of range"));
        // from_chars leaves its output unchanged when out of range, so the zero is stored here,
        // with its sign: -1e-400 becomes -0.0.
        token.floating = number.starts_with('-') ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != last) {
        return fail_at(start, syntax_message("invalid number"));
    }
    return token;
}

// Reads exactly four hex digits of either case, the position being just after the u. For 00e9 the
// value runs 0, 0, 14, 14 * 16 + 9 = 233.
Result<std::uint32_t> JsonTextReader::read_hex4() {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
        if (pos_ >= text_.size()) return syntax("EOF while parsing a string");
        const char c = text_[pos_];
        std::uint32_t digit = 0;
        if (is_digit(c))
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return syntax("invalid escape");
        value = value * 16 + digit;
        ++pos_;
    }
    return value;
}

// Starts after the opening quote, consumes the closing one and returns the text with escapes
// decoded. Member names and string values both come through here.
Result<std::string> JsonTextReader::read_string_body() {
    std::string out;
    while (true) {
        const std::size_t run = pos_;
        while (pos_ < text_.size()) {
            // Where char is signed, bytes from 0x80 up would be negative and pass for control
            // characters without this cast. Plain ASCII is gathered into a run and appended in one
            // go.
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos_;
        }
        out.append(text_.substr(run, pos_ - run));
        if (pos_ >= text_.size()) return syntax("EOF while parsing a string");

        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c < 0x20) return syntax("control character in string");
        if (c >= 0x80) {
            // A multi-byte sequence is checked and copied as a whole, so the result holds no
            // partial character from the input.
            const Utf8Step step = utf8_step(text_, pos_);
            if (!step.valid) return syntax("invalid UTF-8 in string");
            out.append(text_.substr(pos_, step.length));
            pos_ += step.length;
            continue;
        }

        ++pos_;  // reverse solidus
        if (pos_ >= text_.size()) return syntax("EOF while parsing a string");
        const char escape = text_[pos_++];
        switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = TRY(read_hex4());
                if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax("lone trailing surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // Near the end of the text substr returns a shorter view, which compares
                    // unequal, so no separate length check is needed.
                    if (text_.substr(pos_, 2) != "\\u") return syntax("lone leading surrogate in hex escape");
                    pos_ += 2;
                    const std::uint32_t low = TRY(read_hex4());
                    if (low < 0xDC00 || low > 0xDFFF) return syntax("lone leading surrogate in hex escape");
                    // Each half carries ten bits. D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            // Steps back so the fault points at the unknown escape letter and not at the byte
            // after it.
            default: --pos_; return syntax("invalid escape");
        }
    }
}

// Needs an object's frame on top. A returned name has its colon consumed, so the caller must read
// or skip the value before asking again. An empty result means the object is closed and its frame
// gone; another call would then act on the enclosing container.
Result<std::optional<std::string>> JsonTextReader::next_member() {
    skip_whitespace();
    if (pos_ >= text_.size()) return syntax("EOF while parsing an object");
    char c = text_[pos_];
    if (c == '}') {
        ++pos_;
        stack_.pop_back();
        return std::optional<std::string>();
    }
    if (!stack_.back().first) {
        if (c != ',') return syntax("expected `,` or `}`");
        ++pos_;
        skip_whitespace();
        if (pos_ >= text_.size()) return syntax("EOF while parsing an object");
        c = text_[pos_];
        // The closing brace was accepted above only without a preceding comma, so {"a":1,} ends
        // here.
        if (c == '}') return syntax("trailing comma");
    }
    stack_.back().first = false;
    if (c != '"') return syntax("key must be a string");
    ++pos_;
    std::string name = TRY(read_string_body());
    skip_whitespace();
    if (pos_ >= text_.size()) return syntax("EOF while parsing an object");
    if (text_[pos_] != ':') return syntax("expected `:`");
    ++pos_;
    return std::optional<std::string>(std::move(name));
}

// Leaves the element itself unread, so next_value must follow a true result. As with members,
// false pops the frame and the call must not be repeated for that array.
Result<bool> JsonTextReader::next_element() {
    skip_whitespace();
    if (pos_ >= text_.size()) return syntax("EOF while parsing a list");
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        stack_.pop_back();
        return false;
    }
    if (!stack_.back().first) {
        if (c != ',') return syntax("expected `,` or `]`");
        ++pos_;
        skip_whitespace();
        // If the text ends after the comma, this still returns true and next_value reports the
        // missing value.
        if (pos_ < text_.size() && text_[pos_] == ']') return syntax("trailing comma");
    }
    stack_.back().first = false;
    return true;
}

// Takes the head just returned by next_value. Scalars are already consumed; a container is walked
// with the ordinary calls, so skipped content must still be well-formed JSON. Depth is tracked by
// the stack and not by recursion.
Result<void> JsonTextReader::skip(const JsonToken& head) {
    if (head.type != JsonType::Object && head.type != JsonType::Array) return ok();
    const std::size_t outer = stack_.size() - 1;  // the frame of `head` is on top
    while (stack_.size() > outer) {
        if (stack_.back().object) {
            // When a container closes, its frame is already popped, so the loop test decides
            // whether that was the one being skipped.
            if (!TRY(next_member())) continue;
        } else {
            if (!TRY(next_element())) continue;
        }
        TRY(next_value());  // a container pushes its frame and is walked by this loop
    }
    return ok();
}

// Builds a whole value from a head already read, recursing into containers.
Result<nlohmann::json> JsonTextReader::read_any(JsonToken head) {
    switch (head.type) {
        case JsonType::Null: return nlohmann::json(nullptr);
        case JsonType::Boolean: return nlohmann::json(head.boolean);
        // Like a parse: whole numbers from zero up are held unsigned.
        case JsonType::Integer:
            if (head.integer >= 0) return nlohmann::json(static_cast<std::uint64_t>(head.integer));
            return nlohmann::json(head.integer);
        case JsonType::Unsigned: return nlohmann::json(head.unsigned_value);
        case JsonType::Float: return nlohmann::json(head.floating);
        case JsonType::String: return nlohmann::json(std::move(head.text));
        case JsonType::Object: {
            nlohmann::json object = nlohmann::json::object();
            while (auto name = TRY(next_member())) {
                JsonToken value = TRY(next_value());
                // A repeated name overwrites the earlier value, whereas a RecordSpec refuses
                // duplicates of its declared members.
                object[*name] = TRY(read_any(std::move(value)));
            }
            return object;
        }
        case JsonType::Array: {
            nlohmann::json array = nlohmann::json::array();
            while (TRY(next_element())) {
                JsonToken value = TRY(next_value());
                array.push_back(TRY(read_any(std::move(value))));
            }
            return array;
        }
        case JsonType::Other: break;
    }
    return nlohmann::json();
}

Result<std::string> JsonTextReader::next_raw_value() { return std::string(TRY(next_raw_view())); }

// Returns the exact bytes of the next value, with whitespace and escapes inside it kept as
// written. It finds where the value ends without validating it, so [1} or tru passes and is left
// to whoever parses the result. No frame is pushed, so the enclosing container can be continued
// directly afterwards.
Result<std::string_view> JsonTextReader::next_raw_view() {
    skip_whitespace();
    const std::size_t start = pos_;
    // A string to its closing quote; an escape hides the character after it.
    auto skip_string = [&]() -> Result<void> {
        for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_)
            if (text_[pos_] == '\\') ++pos_;
        if (pos_ >= text_.size()) return syntax("EOF while parsing a string");
        ++pos_;
        return ok();
    };
    if (pos_ >= text_.size()) return syntax("EOF while parsing a value");
    const char first = text_[pos_];
    if (first == '"') {
        TRY(skip_string());
    } else if (first == '{' || first == '[') {
        // Brackets balanced whatever their kinds: a record's reader judges
        // its own content.
        std::size_t open = 0;
        // Strings are passed over whole so that brackets inside them do not count: in {"a":"}"}
        // just the outer pair does. The first pass sees the opening bracket, so the count is at
        // least 1 before any decrement. A continue goes to the loop test, which also stops at the
        // end of the text.
        do {
            const char c = text_[pos_];
            if (c == '"') {
                TRY(skip_string());
                continue;
            }
            if (c == '{' || c == '[') ++open;
            if (c == '}' || c == ']') --open;
            ++pos_;
        } while (open > 0 && pos_ < text_.size());
        if (open > 0) return syntax(first == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
    } else {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
            ++pos_;
        }
        // Nothing was consumed, so a delimiter such as a comma stands where a value should be.
        if (pos_ == start) return syntax("expected value");
    }
    return text_.substr(start, pos_ - start);
}

}  // namespace marlinde::json
