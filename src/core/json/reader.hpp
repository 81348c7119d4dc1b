#pragma once
// Pull readers of JSON. Record reading rules (record_description.hpp) are
// written once against JsonReader and run over either implementation:
// - JsonTextReader reads JSON text as it goes, members in document order, so
//   the first fault in the text is the one reported (a later syntax error
//   included) and a repeated member can be refused as soon as it is met;
// - JsonValueReader walks an already parsed nlohmann::json, whose objects hold
//   each name once, in name order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/json_syntax.hpp"

namespace marlinde::json {

enum class JsonType { Null, Boolean, Integer, Unsigned, Float, String, Object, Array, Other };

// The head of one value: a scalar in full, or the opening of an object or array.
struct JsonToken {
    JsonType type = JsonType::Null;
    bool boolean = false;
    std::int64_t integer = 0;          // Integer: a whole number in the signed 64-bit range
    std::uint64_t unsigned_value = 0;  // Unsigned: a whole number above it, up to 2^64-1
    double floating = 0;               // Float: a fraction, an exponent, or a whole number beyond both
    std::string text;                  // String
};

// The value found, as invalid-type errors name it: null, boolean `true`,
// integer `5`, floating point `1.5`, string "x", object, array.
std::string describe(const JsonToken& token);

class JsonReader {
public:
    virtual ~JsonReader() = default;

    // Reads the head of the next value. An object or array is entered; its
    // contents follow through next_member / next_element, or skip.
    virtual Result<JsonToken> next_value() = 0;
    // Inside an object: the next member's name (its value is read next), or
    // nullopt once the object has closed.
    virtual Result<std::optional<std::string>> next_member() = 0;
    // Inside an array: whether another element follows (read next); false once
    // the array has closed.
    virtual Result<bool> next_element() = 0;
    // Skips the rest of the value whose head next_value just returned. In text
    // the skipped content must still be well-formed.
    virtual Result<void> skip(const JsonToken& head) = 0;
    // The value whose head next_value just returned, as a generic value
    // (a repeated member keeps its later value, as a parse does).
    virtual Result<nlohmann::json> read_any(JsonToken head) = 0;
    // The next value as it stands, nothing inside its strings and numbers
    // decoded: a frame is read apart from the records it carries, so that one
    // record's undecodable text or number fails only that record when it is
    // read on its own. In text only the value's extent is found (its strings
    // closed, its brackets balanced); elsewhere, the value's compact text.
    virtual Result<std::string> next_raw_value();

    // A reader error with `message`; the text reader adds where it happened.
    virtual Error fail(std::string message) const = 0;
    // An array form holding more values than its record has members: in text
    // the trailing-characters error, in a parsed value the invalid-length error
    // counting every value.
    virtual Error too_many_elements(std::string_view length_text) const = 0;

    Result<void> skip_value();
};

// Refuses nesting deeper than kMaxJsonDepth ("nesting too deep").
class JsonTextReader final : public JsonReader {
public:
    // Reads `text` from its start; the text must outlive the reader.
    explicit JsonTextReader(std::string_view text);

    Result<JsonToken> next_value() override;
    Result<std::optional<std::string>> next_member() override;
    Result<bool> next_element() override;
    Result<void> skip(const JsonToken& head) override;
    Result<nlohmann::json> read_any(JsonToken head) override;
    Result<std::string> next_raw_value() override;
    // The same, pointing into the text.
    Result<std::string_view> next_raw_view();
    // Adds " at line L column C" (both from 1; the column counts bytes).
    Error fail(std::string message) const override;
    Error too_many_elements(std::string_view length_text) const override;

    // Ends a whole document: only whitespace may follow its value.
    Result<void> finish();

private:
    struct Frame {
        bool object;
        bool first;
    };

    Error fail_at(std::size_t at, std::string message) const;
    Error syntax(std::string_view fault) const;
    void skip_whitespace();
    Result<void> enter(bool object);
    Result<std::string> read_string_body();
    Result<std::uint32_t> read_hex4();
    Result<JsonToken> read_number();
    Result<JsonToken> read_literal(std::string_view word, JsonToken token);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Frame> stack_;
};

class JsonValueReader final : public JsonReader {
public:
    // Reads `root`, which must outlive the reader.
    explicit JsonValueReader(const nlohmann::json& root);

    Result<JsonToken> next_value() override;
    Result<std::optional<std::string>> next_member() override;
    Result<bool> next_element() override;
    Result<void> skip(const JsonToken& head) override;
    Result<nlohmann::json> read_any(JsonToken head) override;
    Error fail(std::string message) const override;
    Error too_many_elements(std::string_view length_text) const override;

private:
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator member;  // objects
        std::size_t index;                      // arrays
    };

    const nlohmann::json* next_;
    const nlohmann::json* last_ = nullptr;
    std::vector<Frame> stack_;
};

}  // namespace marlinde::json
