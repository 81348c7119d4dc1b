#pragma once
// A generic JSON value held as its text. Journal payloads are listed by the
// tens of thousands and only a few of them are ever looked into, so a listing
// checks each text and keeps it, and whoever reads the value parses it there.
#include <iosfwd>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace marlinde::json {

class JsonValueText {
public:
    // null
    JsonValueText() = default;
    // The compact text of `value`.
    explicit JsonValueText(const nlohmann::json& value);

    // `text` as it is, when parse_json accepts it; otherwise that parser's error.
    static Result<JsonValueText> from_text(std::string_view text);

    const std::string& text() const { return text_; }
    // The value, as parse_json reads the text. Only a value built in code
    // nested deeper than kMaxJsonDepth fails here: every reader refuses those.
    Result<nlohmann::json> parse() const;

    // Equal when the values are, as nlohmann::json compares them: the
    // writers write the value, so two spellings of it go out alike.
    friend bool operator==(const JsonValueText& a, const JsonValueText& b);

private:
    std::string text_ = "null";
};

// A value kept as it stands in a text, nothing inside its strings and
// numbers decoded or checked (JsonReader::next_raw_value): the frame of a
// reply is read apart from its records, and each record is read on its own
// later, or never when it is not needed.
struct RawJsonText {
    std::string text = "null";

    bool operator==(const RawJsonText&) const = default;
};

// The text, for test failure messages.
std::ostream& operator<<(std::ostream& out, const JsonValueText& value);

}  // namespace marlinde::json
