/*
 * Reads and writes the JSON leaf values that record descriptions are built from: texts, booleans,
 * integers, generic values and raw texts. A reading method gets a head token that is already
 * consumed, checks its type and range, and fills the output or returns an error made by the
 * reader. The raw-text readers instead ignore the head and take the value from the reader
 * themselves. A separate walk pulls the members out of an object's text without needing the whole
 * object to be readable.
 */
#include "core/json/record_description.hpp"

#include <limits>

namespace marlinde::json {

Error invalid_type(const JsonReader& reader, const JsonToken& found, std::string_view expected) {
    return reader.fail(invalid_type_message(describe(found), expected));
}

Result<void> JsonRead<std::string>::read(JsonReader& reader, JsonToken head, std::string& out) {
    if (head.type != JsonType::String) return invalid_type(reader, head, "a string");
    // The head was passed by value, so its text can be moved out instead of copied.
    out = std::move(head.text);
    return ok();
}

Result<void> JsonRead<bool>::read(JsonReader& reader, JsonToken head, bool& out) {
    if (head.type != JsonType::Boolean) return invalid_type(reader, head, "a boolean");
    out = head.boolean;
    return ok();
}

Result<void> JsonRead<std::int64_t>::read(JsonReader& reader, JsonToken head, std::int64_t& out) {
    // Unsigned heads hold whole numbers above the i64 maximum, such as 9223372036854775808. The
    // type is right and only the range is wrong, hence an invalid value, not an invalid type.
    if (head.type == JsonType::Unsigned) return reader.fail(invalid_value_message(describe(head), "i64"));
    if (head.type != JsonType::Integer) return invalid_type(reader, head, "i64");
    out = head.integer;
    return ok();
}

Result<void> JsonRead<std::uint64_t>::read(JsonReader& reader, JsonToken head, std::uint64_t& out) {
    if (head.type == JsonType::Unsigned) {
        out = head.unsigned_value;
        return ok();
    }
    if (head.type != JsonType::Integer) return invalid_type(reader, head, "u64");
    // Checked before the cast, which would turn -1 into 18446744073709551615.
    if (head.integer < 0) return reader.fail(invalid_value_message(describe(head), "u64"));
    out = static_cast<std::uint64_t>(head.integer);
    return ok();
}

Result<void> JsonRead<std::uint32_t>::read(JsonReader& reader, JsonToken head, std::uint32_t& out) {
    if (head.type == JsonType::Integer) {
        // Compared as 64-bit signed numbers, so 4294967296 is refused here before the cast could
        // wrap it to 0.
        if (head.integer < 0 || head.integer > std::numeric_limits<std::uint32_t>::max())
            return reader.fail(invalid_value_message(describe(head), "u32"));
        out = static_cast<std::uint32_t>(head.integer);
        return ok();
    }
    if (head.type == JsonType::Unsigned) return reader.fail(invalid_value_message(describe(head), "u32"));
    return invalid_type(reader, head, "u32");
}

Result<void> JsonRead<nlohmann::json>::read(JsonReader& reader, JsonToken head, nlohmann::json& out) {
    // The head goes back to the reader because it is already consumed and is the start of the
    // value to build.
    out = TRY(reader.read_any(std::move(head)));
    return ok();
}

Result<void> JsonRead<JsonValueText>::read(JsonReader& reader, JsonToken head, JsonValueText& out) {
    out = JsonValueText(TRY(reader.read_any(std::move(head))));
    return ok();
}

namespace {

// Calls `take(name, value)` for each member until it returns true or the
// members cannot be told apart any further.
template <class Take>
void walk_raw_members(std::string_view text, Take&& take) {
    JsonTextReader reader(text);
    auto head = reader.next_value();
    if (!head || head->type != JsonType::Object) return;
    while (true) {
        auto name = reader.next_member();
        // A failed read and the end of the object both end the walk, and no error reaches the
        // caller.
        if (!name || !*name) return;
        auto value = reader.next_raw_view();
        if (!value || take(std::move(**name), *value)) return;
    }
}

}  // namespace

// The values are views, so the text behind `text` must outlive the result. Members met before a
// malformed part are kept.
std::vector<RawMember> raw_object_members(std::string_view text) {
    std::vector<RawMember> members;
    walk_raw_members(text, [&](std::string name, std::string_view value) {
        members.push_back({std::move(name), value});
        return false;
    });
    return members;
}

std::optional<std::string_view> raw_object_member(std::string_view text, std::string_view name) {
    std::optional<std::string_view> found;
    walk_raw_members(text, [&](const std::string& member, std::string_view value) {
        if (member == name) found = value;
        // Stops at the first match, so a later repeat or malformed rest does not change the
        // result.
        return found.has_value();
    });
    return found;
}

// The value must still be unread when this is called: record fields marked raw pass an empty head
// for that reason.
Result<void> JsonRead<RawJsonText>::read(JsonReader& reader, JsonToken, RawJsonText& out) {
    out.text = TRY(reader.next_raw_value());
    return ok();
}

Result<void> JsonRead<std::optional<RawJsonText>>::read(JsonReader& reader, JsonToken,
                                                        std::optional<RawJsonText>& out) {
    RawJsonText raw;
    raw.text = TRY(reader.next_raw_value());
    // With no head to look at, null is recognised by its raw text.
    if (raw.text == "null")
        out.reset();
    else
        out = std::move(raw);
    return ok();
}

Result<void> JsonRead<std::vector<RawJsonText>>::read(JsonReader& reader, JsonToken, std::vector<RawJsonText>& out) {
    // Reads the array's head itself, since the caller leaves the whole value unread.
    JsonToken head = TRY(reader.next_value());
    if (head.type != JsonType::Array) return invalid_type(reader, head, "a sequence");
    out.clear();
    while (TRY(reader.next_element())) out.push_back(RawJsonText{TRY(reader.next_raw_value())});
    return ok();
}

nlohmann::json JsonWrite<RawJsonText>::value(const RawJsonText& value) {
    auto parsed = parse_json(value.text);
    // Text that does not parse gives a null value, and the error is dropped.
    return parsed ? std::move(*parsed) : nlohmann::json();
}

void JsonWrite<JsonValueText>::write(const JsonValueText& value, std::string& out) {
    if (auto parsed = value.parse()) {
        append_json_value(out, *parsed);
        return;
    }
    // Only a value built in code past the readers' depth bound fails to
    // parse, and its text is its compact text already.
    out += value.text();
}

nlohmann::json JsonWrite<JsonValueText>::value(const JsonValueText& value) {
    if (auto parsed = value.parse()) return std::move(*parsed);
    // The false argument turns off exceptions, so a failed parse gives a discarded value.
    return nlohmann::json::parse(value.text(), nullptr, false);  // unbounded, for that same value
}

}  // namespace marlinde::json
