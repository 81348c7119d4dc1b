#include "core/json/record_description.hpp"

#include <limits>

namespace marlinde::json {

Error invalid_type(const JsonReader& reader, const JsonToken& found, std::string_view expected) {
    return reader.fail(invalid_type_message(describe(found), expected));
}

Result<void> JsonRead<std::string>::read(JsonReader& reader, JsonToken head, std::string& out) {
    if (head.type != JsonType::String) return invalid_type(reader, head, "a string");
    out = std::move(head.text);
    return ok();
}

Result<void> JsonRead<bool>::read(JsonReader& reader, JsonToken head, bool& out) {
    if (head.type != JsonType::Boolean) return invalid_type(reader, head, "a boolean");
    out = head.boolean;
    return ok();
}

Result<void> JsonRead<std::int64_t>::read(JsonReader& reader, JsonToken head, std::int64_t& out) {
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
    if (head.integer < 0) return reader.fail(invalid_value_message(describe(head), "u64"));
    out = static_cast<std::uint64_t>(head.integer);
    return ok();
}

Result<void> JsonRead<std::uint32_t>::read(JsonReader& reader, JsonToken head, std::uint32_t& out) {
    if (head.type == JsonType::Integer) {
        if (head.integer < 0 || head.integer > std::numeric_limits<std::uint32_t>::max())
            return reader.fail(invalid_value_message(describe(head), "u32"));
        out = static_cast<std::uint32_t>(head.integer);
        return ok();
    }
    if (head.type == JsonType::Unsigned) return reader.fail(invalid_value_message(describe(head), "u32"));
    return invalid_type(reader, head, "u32");
}

Result<void> JsonRead<nlohmann::json>::read(JsonReader& reader, JsonToken head, nlohmann::json& out) {
    out = TRY(reader.read_any(std::move(head)));
    return ok();
}

Result<void> JsonRead<JsonValueText>::read(JsonReader& reader, JsonToken head, JsonValueText& out) {
    out = JsonValueText(TRY(reader.read_any(std::move(head))));
    return ok();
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
    return nlohmann::json::parse(value.text(), nullptr, false);  // unbounded, for that same value
}

}  // namespace marlinde::json
