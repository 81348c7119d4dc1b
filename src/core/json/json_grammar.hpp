#pragma once
// The one reading of JSON text as nlohmann::json's parser reads it, shared by
// the syntax check (kBuild false: nothing is built) and the value parser
// (kBuild true: the generic value is built in the same pass). Internal to
// core/json.
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json_syntax.hpp"
#include "core/json/json_text.hpp"
#include "core/json/utf8.hpp"

namespace marlinde::json::grammar {

using Json = nlohmann::json;

// No bound on the depth: for measuring it.
inline constexpr std::size_t kAnyDepth = std::numeric_limits<std::size_t>::max();

// A member of the outermost object as it stands in the text (its name with
// the quotes).
struct RawMember {
    std::string_view name;
    std::string_view value;
};

// Where nothing is built, values and texts are stand-ins that hold nothing.
struct NoValue {};
struct NoText {
    void append(const char*, std::size_t) {}
    void operator+=(char) {}
};

template <bool kBuild>
class Reader {
public:
    using Value = std::conditional_t<kBuild, Json, NoValue>;
    using Text = std::conditional_t<kBuild, std::string, NoText>;

    // Nesting deeper than `max_depth` fails the text; `members`, when given,
    // receives the members of an outermost object.
    explicit Reader(std::string_view text, std::size_t max_depth = kMaxJsonDepth,
                    std::vector<RawMember>* members = nullptr)
            : s_(text), max_depth_(max_depth), members_(members) {}

    // The deepest nesting met (0 for a scalar), as far as the text was read.
    std::size_t deepest() const { return deepest_; }
    bool outermost_object() const { return outermost_object_; }

    // Watches for a member of that name, decoded, in any object of the text.
    void watch_member(std::string_view name) { watched_ = name; }
    bool watched_member_seen() const { return watched_seen_; }

    // The whole text: a UTF-8 byte order mark first and white space around
    // are allowed, and a NUL byte after the value ends the text.
    std::optional<Value> document() {
        if (s_.starts_with('\xef')) {
            if (!s_.starts_with("\xef\xbb\xbf")) return std::nullopt;
            at_ = 3;
        }
        Value root{};
        if (!value(root)) return std::nullopt;
        skip_white_space();
        if (at_ != s_.size() && s_[at_] != '\0') return std::nullopt;
        return root;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;
    std::size_t max_depth_;
    std::vector<RawMember>* members_;
    std::size_t deepest_ = 0;
    bool outermost_object_ = false;
    // The outermost object's member being read: its name and where its value starts.
    std::string_view member_name_;
    std::size_t member_start_ = 0;
    std::optional<std::string_view> watched_;
    bool watched_seen_ = false;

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

    // An open container: what it is and, when building, where it stands. A
    // container's elements do not move while one of them is open, so the
    // pointers stay valid.
    struct Open {
        bool object;
        Value* container;
    };

    // The open containers. Payloads nest two or three levels: the first
    // levels take no allocation, deeper ones go on to the heap.
    class OpenStack {
    public:
        bool empty() const { return size_ == 0; }
        std::size_t size() const { return size_; }
        const Open& front() const { return inline_[0]; }
        const Open& back() const { return size_ <= kInline ? inline_[size_ - 1] : spill_.back(); }
        void push_back(Open open) {
            if (size_ < kInline)
                inline_[size_] = open;
            else
                spill_.push_back(open);
            ++size_;
        }
        void pop_back() {
            if (size_ > kInline) spill_.pop_back();
            --size_;
        }

    private:
        static constexpr std::size_t kInline = 16;
        Open inline_[kInline];
        std::vector<Open> spill_;
        std::size_t size_ = 0;
    };

    // One value into `root`, containers without recursion, at most
    // `max_depth_` of them open at once.
    bool value(Value& root) {
        OpenStack open;
        Value* slot = &root;
        while (true) {
            skip_white_space();
            if (members_ && open.size() == 1 && open.front().object) member_start_ = at_;
            if (!more()) return false;
            const char c = s_[at_];
            if (c == '{' || c == '[') {
                ++at_;
                const bool object = c == '{';
                if (open.empty()) outermost_object_ = object;
                if (open.size() + 1 > deepest_) deepest_ = open.size() + 1;
                if (open.size() >= max_depth_) return false;
                if constexpr (kBuild) *slot = object ? Json::object() : Json::array();
                if (!take(object ? '}' : ']')) {
                    open.push_back({object, slot});
                    slot = object ? member(*slot, open.size() == 1) : element(*slot);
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
                const Open current = open.back();
                if (members_ && open.size() == 1 && current.object)
                    members_->push_back({member_name_, s_.substr(member_start_, at_ - member_start_)});
                if (take(',')) {
                    slot = current.object ? member(*current.container, open.size() == 1) : element(*current.container);
                    if (!slot) return false;
                } else if (take(current.object ? '}' : ']')) {
                    open.pop_back();
                } else {
                    return false;
                }
            }
            if (!slot) return true;
        }
    }

    // The place of the next member's value, its name read; of two equal
    // names the later one's value is kept (members come in name order in
    // our own payloads, so the hint at the end is mostly right).
    Value* member(Value& object, bool outermost) {
        skip_white_space();
        Text name;
        const std::size_t start = at_;
        if (!more() || s_[at_] != '"') return nullptr;
        const std::optional<std::string_view> plain = plain_string();
        if (!plain && !string(name)) return nullptr;
        if (outermost) member_name_ = s_.substr(start, at_ - start);
        if (watched_ && !watched_seen_) watched_seen_ = plain ? *plain == *watched_ : decoded(start) == *watched_;
        if (!take(':')) return nullptr;
        if constexpr (kBuild) {
            auto& members = *object.template get_ptr<Json::object_t*>();
            if (plain)
                return &members
                            .emplace_hint(members.end(), std::piecewise_construct,
                                          std::forward_as_tuple(plain->data(), plain->size()), std::forward_as_tuple())
                            ->second;
            return &members.emplace_hint(members.end(), std::move(name), nullptr)->second;
        } else {
            return &object;
        }
    }

    // The string that starts at `start` and ends before at_, its escapes decoded.
    std::string decoded(std::size_t start) const {
        Reader<true> reader(s_.substr(start, at_ - start));
        auto value = reader.document();
        return value && value->is_string() ? value->template get<std::string>() : std::string();
    }

    static Value* element(Value& array) {
        if constexpr (kBuild)
            return &array.template get_ptr<Json::array_t*>()->emplace_back();
        else
            return &array;
    }

    bool scalar(Value& out) {
        switch (s_[at_]) {
            case '"': {
                if (const auto plain = plain_string()) {
                    if constexpr (kBuild) out = typename Json::string_t(plain->data(), plain->size());
                    return true;
                }
                Text text;
                if (!string(text)) return false;
                if constexpr (kBuild) out = std::move(text);
                return true;
            }
            case 't': return literal("true", out, true);
            case 'f': return literal("false", out, false);
            case 'n': return literal("null", out, nullptr);
            default: return number(out);
        }
    }

    template <class Literal>
    bool literal(std::string_view word, Value& out, Literal value) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        if constexpr (kBuild) out = value;
        return true;
    }

    bool digit() const { return more() && s_[at_] >= '0' && s_[at_] <= '9'; }

    // A number as that parser reads it: a whole one as unsigned (as signed
    // when negative) while it fits 64 bits, anything else as a double, which
    // must be finite.
    bool number(Value& out) {
        const std::size_t start = at_;
        const bool negative = more() && s_[at_] == '-';
        if (negative) ++at_;
        if (!digit()) return false;
        std::uint64_t magnitude = 0;
        bool fits = true;
        if (s_[at_] == '0') {
            ++at_;
        } else {
            while (digit()) {
                const auto v = static_cast<std::uint64_t>(s_[at_++] - '0');
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - v) / 10) fits = false;
                magnitude = magnitude * 10 + v;
            }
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
        if (whole && fits && (!negative || magnitude <= kLowest)) {
            if constexpr (kBuild) {
                if (!negative)
                    out = magnitude;
                else
                    out = magnitude == kLowest ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude);
            }
            return true;
        }
        const std::string_view token = s_.substr(start, at_ - start);
        // Without building, whole numbers of up to 300 digits and short
        // fractions are known to be finite; only others are read for it.
        if constexpr (!kBuild) {
            if (whole && token.size() <= 300) return true;
            if (!whole && token.size() <= 20 && token.find_first_of("eE") == std::string_view::npos) return true;
        }
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        const double value = ::strtod_l(std::string(token).c_str(), nullptr, c_locale);
        if (!std::isfinite(value)) return false;
        if constexpr (kBuild) out = value;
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

    static void append_utf8(Text& out, std::uint32_t c) {
        if constexpr (kBuild) {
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
    }

    // A string at its opening quote that holds no escape (as most do): its
    // text, with the closing quote read. Absent, with nothing read, for any
    // other string, which string() then reads or refuses.
    std::optional<std::string_view> plain_string() {
        const std::size_t start = at_ + 1;
        std::size_t at = start;
        while (true) {
            at += json_plain_run(s_.substr(at));
            if (at >= s_.size()) return std::nullopt;
            const auto c = static_cast<unsigned char>(s_[at]);
            if (c == '"') {
                at_ = at + 1;
                return s_.substr(start, at - start);
            }
            if (c < 0x80) return std::nullopt;  // an escape or a control character
            const Utf8Step step = utf8_step(s_, at);
            if (!step.valid) return std::nullopt;
            at += step.length;
        }
    }

    // A string at its opening quote: well-formed UTF-8, no raw control
    // character, \u escapes with their surrogates paired.
    bool string(Text& out) {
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

    bool escape(Text& out) {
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

}  // namespace marlinde::json::grammar
