#include "core/json/json_syntax.hpp"

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace marlinde::json {
namespace {

class Checker {
public:
    explicit Checker(std::string_view text) : s_(text) {}

    bool document() {
        if (s_.starts_with('\xef')) {
            if (!s_.starts_with("\xef\xbb\xbf")) return false;
            at_ = 3;
        }
        if (!value()) return false;
        skip_white_space();
        // The parser takes a NUL byte for the end of its input.
        return at_ == s_.size() || s_[at_] == '\0';
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;
    // Open containers, innermost last: true for an object.
    std::vector<bool> open_;

    bool more() const { return at_ < s_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(s_[at_]); }

    void skip_white_space() {
        while (more() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }

    bool take(char c) {
        skip_white_space();
        if (!more() || s_[at_] != c) return false;
        ++at_;
        return true;
    }

    // One value, containers included, without recursion.
    bool value() {
        while (true) {
            skip_white_space();
            if (!more()) return false;
            char c = s_[at_];
            if (c == '{' || c == '[') {
                ++at_;
                bool object = c == '{';
                if (take(object ? '}' : ']')) {
                    if (!after_value()) return false;
                } else {
                    open_.push_back(object);
                    if (object && !member_name()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            } else if (!after_value()) {
                return false;
            }
            if (open_.empty()) return true;
            // after_value left us after a separator inside a container
        }
    }

    // After a complete value: close containers until a separator asks for
    // the next value (true), or the outermost value ended (true, none open).
    bool after_value() {
        while (!open_.empty()) {
            bool object = open_.back();
            if (take(',')) return !object || member_name();
            if (!take(object ? '}' : ']')) return false;
            open_.pop_back();
        }
        return true;
    }

    bool member_name() {
        skip_white_space();
        if (!more() || s_[at_] != '"' || !string()) return false;
        return take(':');
    }

    bool scalar() {
        switch (s_[at_]) {
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool literal(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool digit() const { return more() && s_[at_] >= '0' && s_[at_] <= '9'; }

    bool number() {
        const std::size_t start = at_;
        bool floating = false;
        if (more() && s_[at_] == '-') ++at_;
        if (!digit()) return false;
        if (s_[at_] == '0') {
            ++at_;
        } else {
            while (digit()) ++at_;
        }
        if (more() && s_[at_] == '.') {
            ++at_;
            if (!digit()) return false;
            while (digit()) ++at_;
            floating = true;
        }
        if (more() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (more() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
            if (!digit()) return false;
            while (digit()) ++at_;
            floating = true;
        }
        // Whole numbers of up to 300 digits and short fractions are finite;
        // only longer ones are read to see whether they overflow a double.
        const std::size_t length = at_ - start;
        if (!floating && length <= 300) return true;
        if (floating && length <= 20 && s_.substr(start, length).find_first_of("eE") == std::string_view::npos)
            return true;
        return finite(s_.substr(start, length));
    }

    static bool finite(std::string_view number) {
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        const std::string text(number);
        return std::isfinite(::strtod_l(text.c_str(), nullptr, c_locale));
    }

    int hex4() {
        if (s_.size() - at_ < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[at_ + i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        at_ += 4;
        return value;
    }

    // Bytes continuing a sequence, each within its range.
    bool continuation(std::initializer_list<std::pair<unsigned char, unsigned char>> ranges) {
        for (auto [low, high] : ranges) {
            if (!more() || peek() < low || peek() > high) return false;
            ++at_;
        }
        return true;
    }

    bool string() {
        ++at_;  // the opening quote
        while (true) {
            if (!more()) return false;
            unsigned char c = peek();
            ++at_;
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c < 0x80) {
                if (c == '\\' && !escape()) return false;
                continue;
            }
            constexpr std::pair<unsigned char, unsigned char> kTail{0x80, 0xbf};
            bool well_formed;
            if (c >= 0xc2 && c <= 0xdf)
                well_formed = continuation({kTail});
            else if (c == 0xe0)
                well_formed = continuation({{0xa0, 0xbf}, kTail});
            else if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef)
                well_formed = continuation({kTail, kTail});
            else if (c == 0xed)
                well_formed = continuation({{0x80, 0x9f}, kTail});
            else if (c == 0xf0)
                well_formed = continuation({{0x90, 0xbf}, kTail, kTail});
            else if (c >= 0xf1 && c <= 0xf3)
                well_formed = continuation({kTail, kTail, kTail});
            else if (c == 0xf4)
                well_formed = continuation({{0x80, 0x8f}, kTail, kTail});
            else
                well_formed = false;
            if (!well_formed) return false;
        }
    }

    bool escape() {
        if (!more()) return false;
        char c = s_[at_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': return true;
            case 'u': break;
            default: return false;
        }
        int unit = hex4();
        if (unit < 0) return false;
        if (unit >= 0xdc00 && unit <= 0xdfff) return false;  // a low surrogate first
        if (unit < 0xd800 || unit > 0xdbff) return true;
        // A high surrogate needs a low one right after it.
        if (s_.substr(at_, 2) != "\\u") return false;
        at_ += 2;
        int low = hex4();
        return low >= 0xdc00 && low <= 0xdfff;
    }
};

}  // namespace

bool is_json_text(std::string_view text) { return Checker(text).document(); }

}  // namespace marlinde::json
