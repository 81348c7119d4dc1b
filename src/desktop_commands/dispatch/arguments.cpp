/*
 * Reads a command's named arguments out of its JSON payload. ArgumentObject scans the text once
 * and records its shape; nothing is rejected at that point. ArgumentReader turns the shape into a
 * value, an absence or an error when a key is asked for, so the error can name the command and,
 * for most shapes, the key. A value's text is then parsed by read_plain, whose reader gives record
 * errors as plain messages.
 */
#include "desktop_commands/dispatch/arguments.hpp"

#include <nlohmann/json.hpp>

#include "core/json/json_error.hpp"
#include "core/json/json_syntax.hpp"

namespace marlinde::desktop_commands {
namespace {

// A reader over a text whose failures are the plain messages of the record
// readers, as a reader of an already parsed value gives them.
class PlainTextReader final : public json::JsonReader {
public:
    explicit PlainTextReader(std::string_view text) : inner_(text) {}

    Result<json::JsonToken> next_value() override { return inner_.next_value(); }
    Result<std::optional<std::string>> next_member() override { return inner_.next_member(); }
    Result<bool> next_element() override { return inner_.next_element(); }
    Result<void> skip(const json::JsonToken& head) override { return inner_.skip(head); }
    Result<nlohmann::json> read_any(json::JsonToken head) override { return inner_.read_any(std::move(head)); }
    // Called by record readers to report a bad value; the message is passed on as it is. Syntax
    // failures met by inner_ itself come through the forwarding methods unchanged.
    Error fail(std::string message) const override { return Error(std::move(message)); }
    Error too_many_elements(std::string_view) const override { return Error(json::trailing_characters_message()); }
    Result<void> finish() { return inner_.finish(); }

private:
    json::JsonTextReader inner_;
};

// The reader's own words for what is wrong with the text.
std::string syntax_error_of(std::string_view text) {
    // Runs only for text already found malformed, to get a message. The fixed "syntax error"
    // covers the case where this reader accepts what the outline refused.
    json::JsonTextReader reader(text);
    auto skipped = reader.skip_value();
    Result<void> finished = skipped ? reader.finish() : skipped;
    return finished ? std::string("syntax error") : finished.error().message();
}

}  // namespace

ArgumentObject::ArgumentObject(CommandPayload payload) {
    if (payload.is_raw_bytes()) {
        shape_ = Shape::RawBytes;
        return;
    }
    text_ = std::move(payload).take_json_text();
    // One pass checks the text, measures its depth and finds the members.
    json::JsonTextOutline outline = json::outline_json_text(text_);
    // Depth is tested before well-formedness, so text that is both too deep and malformed counts
    // as TooDeep and is not scanned again for a syntax message.
    if (outline.depth > kMaxArgumentDepth) {
        shape_ = Shape::TooDeep;
        return;
    }
    if (!outline.well_formed) {
        shape_ = Shape::Malformed;
        syntax_error_ = syntax_error_of(text_);
        return;
    }
    if (!outline.object) {
        shape_ = Shape::OtherValue;
        return;
    }
    shape_ = Shape::Object;
    members_.reserve(outline.members.size());
    for (auto& member : outline.members) {
        // For a repeated name the last value wins but the first position is kept:
        // {"a":1,"b":2,"a":3} gives a = 3, then b = 2.
        bool replaced = false;
        for (auto& kept : members_) {
            if (kept.name == member.name) {
                kept.value = member.value;
                replaced = true;
            }
        }
        if (!replaced) members_.push_back({std::move(member.name), member.value});
    }
}

// Names are compared exactly, and nullopt means the key is absent; a key set to null is still
// found. Do not keep the view longer than this object.
std::optional<std::string_view> ArgumentObject::find(std::string_view key) const {
    for (const auto& member : members_)
        if (member.name == key) return member.value;
    return std::nullopt;
}

std::string too_deep_arguments_text(std::string_view command) {
    return "invalid args for command `" + std::string(command) + "`: nested deeper than " +
           std::to_string(kMaxArgumentDepth) + " levels";
}

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

namespace detail {

Result<void> read_plain(std::string_view text, const std::function<Result<void>(json::JsonReader&)>& read) {
    PlainTextReader reader(text);
    TRY(read(reader));
    // The value must be the whole text: anything left over after `read` is an error even though
    // the value itself was read.
    return reader.finish();
}

}  // namespace detail

// Success with nullopt means no such key; whether that is an error is left to the caller, which
// can word it with missing_key_reason.
Result<std::optional<std::string_view>> ArgumentReader::raw_value(std::string_view key) const {
    switch (arguments_.shape()) {
        case ArgumentObject::Shape::RawBytes:
            return fail(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload");
        case ArgumentObject::Shape::Malformed: return fail(key, arguments_.syntax_error());
        // Concerns the whole payload, so unlike the two cases above its text names no key.
        case ArgumentObject::Shape::TooDeep: return Error(too_deep_arguments_text(command_));
        // Valid JSON that is not an object, such as [1] or 5, has no members, so each key is
        // simply absent.
        case ArgumentObject::Shape::OtherValue: return std::optional<std::string_view>();
        case ArgumentObject::Shape::Object: break;
    }
    return arguments_.find(key);
}

std::string ArgumentReader::missing_key_reason(std::string_view key) const {
    return "command " + std::string(command_) + " missing required key " + std::string(key);
}

Error ArgumentReader::fail(std::string_view key, std::string_view reason) const {
    return Error(argument_error_text(command_, key, reason));
}

}  // namespace marlinde::desktop_commands
