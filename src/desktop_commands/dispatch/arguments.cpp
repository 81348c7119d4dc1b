#include "desktop_commands/dispatch/arguments.hpp"

#include <nlohmann/json.hpp>

#include "core/json/json_error.hpp"

namespace marlinde::desktop {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void skip_space() {
        while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
    }
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void advance() { ++pos_; }

    // One value of well-formed JSON, from its first character.
    std::string_view value() {
        std::size_t start = pos_;
        char c = peek();
        if (c == '"') {
            skip_string();
        } else if (c == '{' || c == '[') {
            int depth = 0;
            do {
                char d = peek();
                if (d == '"') {
                    skip_string();
                    continue;
                }
                if (d == '{' || d == '[') ++depth;
                if (d == '}' || d == ']') --depth;
                ++pos_;
            } while (depth > 0 && pos_ < text_.size());
        } else {
            while (pos_ < text_.size() && !is_json_space(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '}' &&
                   text_[pos_] != ']')
                ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

private:
    void skip_string() {
        ++pos_;  // opening quote
        while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
        ++pos_;  // closing quote
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string decode_member_name(std::string_view raw) {
    std::string_view inner = raw.substr(1, raw.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    auto decoded = json::read_text<std::string>(raw);
    return decoded ? *decoded : std::string(inner);
}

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
    Error fail(std::string message) const override { return Error(std::move(message)); }
    Error too_many_elements(std::string_view) const override { return Error(json::trailing_characters_message()); }
    Result<void> finish() { return inner_.finish(); }

private:
    json::JsonTextReader inner_;
};

}  // namespace

ArgumentObject::ArgumentObject(CommandPayload payload) {
    if (payload.is_raw_bytes()) {
        shape_ = Shape::RawBytes;
        return;
    }
    text_ = std::move(payload).take_json_text();
    if (!nlohmann::json::accept(text_)) {
        shape_ = Shape::Malformed;
        json::JsonTextReader reader(text_);
        auto skipped = reader.skip_value();
        Result<void> finished = skipped ? reader.finish() : skipped;
        syntax_error_ = finished ? std::string("syntax error") : finished.error().message();
        return;
    }
    Scanner scan(text_);
    scan.skip_space();
    if (scan.peek() != '{') {
        shape_ = Shape::OtherValue;
        return;
    }
    shape_ = Shape::Object;
    scan.advance();
    for (;;) {
        scan.skip_space();
        if (scan.peek() == '}') break;
        std::string name = decode_member_name(scan.value());
        scan.skip_space();
        scan.advance();  // ':'
        scan.skip_space();
        std::string_view value = scan.value();
        bool replaced = false;
        for (auto& member : members_) {
            if (member.name == name) {
                member.value = value;
                replaced = true;
            }
        }
        if (!replaced) members_.push_back({std::move(name), value});
        scan.skip_space();
        if (scan.peek() == ',') scan.advance();
    }
}

std::optional<std::string_view> ArgumentObject::find(std::string_view key) const {
    for (const auto& member : members_)
        if (member.name == key) return member.value;
    return std::nullopt;
}

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

namespace detail {

Result<void> read_plain(std::string_view text, const std::function<Result<void>(json::JsonReader&)>& read) {
    PlainTextReader reader(text);
    TRY(read(reader));
    return reader.finish();
}

}  // namespace detail

Result<std::optional<std::string_view>> ArgumentReader::raw_value(std::string_view key) const {
    switch (arguments_.shape()) {
        case ArgumentObject::Shape::RawBytes:
            return fail(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload");
        case ArgumentObject::Shape::Malformed: return fail(key, arguments_.syntax_error());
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

}  // namespace marlinde::desktop
