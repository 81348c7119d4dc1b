#pragma once
// Reading a command's JSON arguments, key by key, in the command's own order.
// Every failure is one text: "invalid args `<key>` for command `<name>`:
// <reason>", the reason being the missing-key text, the bytes-payload text or
// the JSON reader's message ("invalid type: ...", "invalid value: ...",
// "missing field `...`", "duplicate field `...`", "unknown variant ...").
//
// The payload is checked and split into its top-level members in one pass,
// so a large argument (attachment drafts) is scanned once and read only when
// asked for. A name given twice keeps its last value, as a parse of the object
// would; inside a record argument a repeated member is refused. Arguments
// nested deeper than 64 levels are refused as a whole, before anything reads
// them: "invalid args for command `<name>`: nested deeper than 64 levels".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/record_description.hpp"
#include "desktop_commands/dispatch/command_call.hpp"

namespace marlinde::desktop_commands {

// Far deeper than any command's arguments.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// The top-level members of a payload, as raw JSON texts of their values.
class ArgumentObject {
public:
    explicit ArgumentObject(CommandPayload payload);
    ArgumentObject(const ArgumentObject&) = delete;
    ArgumentObject& operator=(const ArgumentObject&) = delete;

    enum class Shape { Object, OtherValue, Malformed, TooDeep, RawBytes };
    Shape shape() const { return shape_; }
    // The raw value text under `key`, matched exactly; none when absent.
    std::optional<std::string_view> find(std::string_view key) const;
    // For a malformed payload: the reader's syntax error.
    const std::string& syntax_error() const { return syntax_error_; }

private:
    struct Member {
        std::string name;
        std::string_view value;
    };
    std::string text_;  // owns what the members point into
    Shape shape_ = Shape::OtherValue;
    std::vector<Member> members_;
    std::string syntax_error_;
};

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason);
std::string too_deep_arguments_text(std::string_view command);

namespace detail {
// Runs `read` over a reader of `text` whose failures carry no position.
Result<void> read_plain(std::string_view text, const std::function<Result<void>(json::JsonReader&)>& read);
}  // namespace detail

class ArgumentReader {
public:
    ArgumentReader(std::string_view command, const ArgumentObject& arguments)
            : command_(command), arguments_(arguments) {}

    Result<std::string> text(std::string_view key) const { return required<std::string>(key); }
    Result<std::optional<std::string>> text_or_null(std::string_view key) const { return optional<std::string>(key); }
    Result<bool> boolean(std::string_view key) const { return required<bool>(key); }
    // Absent or null: false.
    Result<bool> boolean_or_false(std::string_view key) const {
        auto value = TRY(optional<bool>(key));
        return value.value_or(false);
    }
    Result<std::int64_t> integer(std::string_view key) const { return required<std::int64_t>(key); }
    Result<std::optional<std::uint64_t>> count_or_null(std::string_view key) const {
        return optional<std::uint64_t>(key);
    }
    Result<std::vector<std::string>> texts(std::string_view key) const {
        return required<std::vector<std::string>>(key);
    }
    // A record (or list of records) in the form its reader accepts.
    template <class T>
    Result<T> record(std::string_view key) const {
        return required<T>(key);
    }

    std::string_view command() const { return command_; }

private:
    template <class T>
    Result<T> required(std::string_view key) const {
        auto raw = TRY(raw_value(key));
        if (!raw) return fail(key, missing_key_reason(key));
        return parse<T>(key, *raw);
    }

    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const {
        auto raw = TRY(raw_value(key));
        if (!raw) return std::optional<T>();
        return parse<std::optional<T>>(key, *raw);
    }

    template <class T>
    Result<T> parse(std::string_view key, std::string_view raw) const {
        T out{};
        auto read = detail::read_plain(raw, [&out](json::JsonReader& reader) { return json::read_into(reader, out); });
        if (!read) return fail(key, read.error().message());
        return out;
    }

    // The member's text, none when absent (or the payload is no object), or
    // the error of a bytes payload or a malformed one.
    Result<std::optional<std::string_view>> raw_value(std::string_view key) const;
    std::string missing_key_reason(std::string_view key) const;
    Error fail(std::string_view key, std::string_view reason) const;

    std::string_view command_;
    const ArgumentObject& arguments_;
};

}  // namespace marlinde::desktop_commands
