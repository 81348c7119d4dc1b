#include "core/json/value_parser.hpp"

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/json/json_text.hpp"
#include "core/json/utf8.hpp"

namespace marlinde::json {
namespace {

using Json = nlohmann::json;

class Builder {
public:
    explicit Builder(std::string_view text) : s_(text) {}

    std::optional<Json> document() {
        if (s_.starts_with('\xef')) {
            if (!s_.starts_with("\xef\xbb\xbf")) return std::nullopt;
            at_ = 3;
        }
        Json root;
        if (!value(root)) return std::nullopt;
        skip_white_space();
        // That parser takes a NUL byte for the end of its input.
        if (at_ != s_.size() && s_[at_] != '\0') return std::nullopt;
        return root;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;

    bool more() const { return at_ < s_.size(); }

    void skip_white_space() {
        while (more() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }

    bool take(char c) {
        skip_white_space();
        if (!more() || s_[at_] != c) return false;
        ++at_;
        return true;
    }

    // One value into `root`, containers without recursion: `open` holds the
    // containers being filled, innermost last. A container's elements do not
    // move while one of them is open, so the pointers stay valid.
    bool value(Json& root) {
        std::vector<Json*> open;
        Json* slot = &root;
        while (true) {
            skip_white_space();
            if (!more()) return false;
            const char c = s_[at_];
            if (c == '{' || c == '[') {
                ++at_;
                const bool object = c == '{';
                *slot = object ? Json::object() : Json::array();
                if (!take(object ? '}' : ']')) {
                    open.push_back(slot);
                    slot = object ? member(*slot) : element(*slot);
                    if (!slot) return false;
                    continue;
                }
            } else if (!scalar(*slot)) {
                return false;
            }
            // A value is complete: close containers until a separator asks
            // for the next value.
            slot = nullptr;
            while (!open.empty() && !slot) {
                Json& container = *open.back();
                const bool object = container.is_object();
                if (take(',')) {
                    slot = object ? member(container) : element(container);
                    if (!slot) return false;
                } else if (take(object ? '}' : ']')) {
                    open.pop_back();
                } else {
                    return false;
                }
            }
            if (!slot) return true;
        }
    }

    // The place of the next member's value: its name read, the later of two
    // equal names kept (members come in name order in our own payloads, so
    // the hint at the end is mostly right).
    Json* member(Json& object) {
        skip_white_space();
        std::string name;
        if (!more() || s_[at_] != '"' || !string(name) || !take(':')) return nullptr;
        auto& members = *object.get_ptr<Json::object_t*>();
        return &members.emplace_hint(members.end(), std::move(name), nullptr)->second;
    }

    static Json* element(Json& array) {
        auto& elements = *array.get_ptr<Json::array_t*>();
        return &elements.emplace_back();
    }

    bool scalar(Json& out) {
        switch (s_[at_]) {
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': return literal("true", out, Json(true));
            case 'f': return literal("false", out, Json(false));
            case 'n': return literal("null", out, Json(nullptr));
            default: return number(out);
        }
    }

    bool literal(std::string_view word, Json& out, Json value) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        out = std::move(value);
        return true;
    }

    bool digit() const { return more() && s_[at_] >= '0' && s_[at_] <= '9'; }

    // As that parser reads a number: a whole one as unsigned (as signed when
    // negative) while it fits 64 bits, anything else as a finite double.
    bool number(Json& out) {
        const std::size_t start = at_;
        const bool negative = more() && s_[at_] == '-';
        if (negative) ++at_;
        if (!digit()) return false;
        std::uint64_t magnitude = 0;
        bool fits = true;
        auto add_digit = [&](char d) {
            const auto v = static_cast<std::uint64_t>(d - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - v) / 10) fits = false;
            magnitude = magnitude * 10 + v;
        };
        if (s_[at_] == '0') {
            ++at_;
        } else {
            while (digit()) add_digit(s_[at_++]);
        }
        bool whole = true;
        if (more() && s_[at_] == '.') {
            ++at_;
            if (!digit()) return false;
            while (digit()) ++at_;
            whole = false;
        }
        if (more() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (more() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digit()) return false;
            while (digit()) ++at_;
            whole = false;
        }
        constexpr std::uint64_t kLowest = std::uint64_t{1} << 63;  // the magnitude of the lowest signed value
        if (whole && fits && !negative) {
            out = magnitude;
            return true;
        }
        if (whole && fits && magnitude <= kLowest) {
            out = magnitude == kLowest ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(magnitude);
            return true;
        }
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        const std::string token(s_.substr(start, at_ - start));
        const double value = ::strtod_l(token.c_str(), nullptr, c_locale);
        if (!std::isfinite(value)) return false;
        out = value;
        return true;
    }

    int hex4() {
        if (s_.size() - at_ < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[at_ + i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        at_ += 4;
        return value;
    }

    static void append_utf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }

    // A string at the opening quote: well-formed UTF-8, no raw control
    // character, \u escapes with their surrogates paired.
    bool string(std::string& out) {
        ++at_;
        while (true) {
            const std::size_t run = at_;
            while (true) {
                at_ += json_plain_run(s_.substr(at_));
                if (!more() || static_cast<unsigned char>(s_[at_]) < 0x80) break;
                const Utf8Step step = utf8_step(s_, at_);
                if (!step.valid) return false;
                at_ += step.length;
            }
            out.append(s_.data() + run, at_ - run);
            if (!more()) return false;
            const char c = s_[at_++];
            if (c == '"') return true;
            if (c != '\\' || !escape(out)) return false;
        }
    }

    bool escape(std::string& out) {
        if (!more()) return false;
        switch (s_[at_++]) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        const int unit = hex4();
        if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff)) return false;  // a low surrogate first
        if (unit < 0xd800 || unit > 0xdbff) {
            append_utf8(out, static_cast<std::uint32_t>(unit));
            return true;
        }
        // A high surrogate needs a low one right after it.
        if (s_.substr(at_, 2) != "\\u") return false;
        at_ += 2;
        const int low = hex4();
        if (low < 0xdc00 || low > 0xdfff) return false;
        append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xd800) << 10) +
                             (static_cast<std::uint32_t>(low) - 0xdc00));
        return true;
    }
};

}  // namespace

std::optional<nlohmann::json> parse_json_value(std::string_view text) { return Builder(text).document(); }

}  // namespace marlinde::json
