#pragma once
// Records, described once and run over either JsonReader for reading and
// into compact text or a generic value for writing.
//
// A record declares its members in declaration order:
//
//   const json::RecordSpec<Space>& json_record_spec(std::type_identity<Space>) {
//       static const json::RecordSpec<Space> spec{"Space", {
//           json::field("id", &Space::id),
//           json::field("spaceTypeId", &Space::space_type_id, std::string("space_type_other")),
//           json::field("archivedAt", &Space::archived_at),
//           ...
//       }};
//       return spec;
//   }
//
// Reading: a member is required unless it is std::optional (absent when
// missing from an object, but never left off an array form) or has a reading
// default (the third argument; taken when missing from an object or left off
// the end of an array form).
//
// Writing: `write_text` gives the compact text, members in declaration order,
// an absent optional as null (or left out, for a member declared with
// `field_omitted_when_absent`), enumerations as their texts, generic values with their
// objects' members in name order. `to_value` gives the same members as a
// generic value, whose objects list their members by name when written.
//
// Declaring json_record_spec (or json_enum_spec for an enumeration) next to
// the record makes it readable and writable as a member, a list element or an
// optional anywhere, through JsonRead<T> and JsonWrite<T>.
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json/json_error.hpp"
#include "core/json/json_text.hpp"
#include "core/json/json_value_text.hpp"
#include "core/json/reader.hpp"

namespace marlinde::json {

// Reads one value of type T whose head has been read. Specialised below for
// texts, integers, booleans, generic values, optionals, lists, records and
// enumerations.
template <class T>
struct JsonRead;

// Writes one value of type T: `write` appends its compact text, `value`
// gives it as a generic value. Specialised for the same types as JsonRead.
template <class T>
struct JsonWrite;

template <class T>
Result<void> read_into(JsonReader& reader, T& out) {
    JsonToken head = TRY(reader.next_value());
    return JsonRead<T>::read(reader, std::move(head), out);
}

template <class T>
Result<T> read(JsonReader& reader) {
    T out{};
    TRY(read_into(reader, out));
    return out;
}

// A whole JSON text: whitespace may surround the value, nothing else may follow.
template <class T>
Result<T> read_text(std::string_view text) {
    JsonTextReader reader(text);
    T out = TRY(read<T>(reader));
    TRY(reader.finish());
    return out;
}

template <class T>
Result<T> read_value(const nlohmann::json& value) {
    JsonValueReader reader(value);
    return read<T>(reader);
}

// Appends the compact text of `value`.
template <class T>
void write(const T& value, std::string& out) {
    JsonWrite<T>::write(value, out);
}

template <class T>
std::string write_text(const T& value) {
    std::string out;
    write(value, out);
    return out;
}

template <class T>
nlohmann::json to_value(const T& value) {
    return JsonWrite<T>::value(value);
}

Error invalid_type(const JsonReader& reader, const JsonToken& found, std::string_view expected);

template <>
struct JsonRead<std::string> {
    static Result<void> read(JsonReader& reader, JsonToken head, std::string& out);
};
template <>
struct JsonRead<bool> {
    static Result<void> read(JsonReader& reader, JsonToken head, bool& out);
};
template <>
struct JsonRead<std::int64_t> {
    static Result<void> read(JsonReader& reader, JsonToken head, std::int64_t& out);
};
template <>
struct JsonRead<std::uint64_t> {
    static Result<void> read(JsonReader& reader, JsonToken head, std::uint64_t& out);
};
// A whole number from 0 to 4294967295.
template <>
struct JsonRead<std::uint32_t> {
    static Result<void> read(JsonReader& reader, JsonToken head, std::uint32_t& out);
};
// Any JSON value, null included.
template <>
struct JsonRead<nlohmann::json> {
    static Result<void> read(JsonReader& reader, JsonToken head, nlohmann::json& out);
};
// Any JSON value, read as a generic value and kept as its compact text.
template <>
struct JsonRead<JsonValueText> {
    static Result<void> read(JsonReader& reader, JsonToken head, JsonValueText& out);
};

template <>
struct JsonWrite<std::string> {
    static void write(const std::string& value, std::string& out) { append_json_string(out, value); }
    static nlohmann::json value(const std::string& value) { return value; }
};
template <>
struct JsonWrite<bool> {
    static void write(bool value, std::string& out) { append_json_bool(out, value); }
    static nlohmann::json value(bool value) { return value; }
};
template <>
struct JsonWrite<std::int64_t> {
    static void write(std::int64_t value, std::string& out) { append_json_integer(out, value); }
    static nlohmann::json value(std::int64_t value) { return value; }
};
template <>
struct JsonWrite<std::uint64_t> {
    static void write(std::uint64_t value, std::string& out) { append_json_unsigned(out, value); }
    static nlohmann::json value(std::uint64_t value) { return value; }
};
template <>
struct JsonWrite<std::uint32_t> {
    static void write(std::uint32_t value, std::string& out) { append_json_unsigned(out, value); }
    static nlohmann::json value(std::uint32_t value) { return value; }
};
// Objects with their members in name order.
template <>
struct JsonWrite<nlohmann::json> {
    static void write(const nlohmann::json& value, std::string& out) { append_json_value(out, value); }
    static nlohmann::json value(const nlohmann::json& value) { return value; }
};
// As its parsed value, objects with their members in name order: a text kept
// with other spacing, member order or number spellings goes out as the value
// it holds.
template <>
struct JsonWrite<JsonValueText> {
    static void write(const JsonValueText& value, std::string& out);
    static nlohmann::json value(const JsonValueText& value);
};

// A RawJsonText member, optional or a list of them, is read without its head.
// The members of the object that `text` holds, each value as it stands, in
// the order of the text, as far as they can be told apart: for what can be
// read of a record that does not read whole. Empty for any other value.
struct RawMember {
    std::string name;
    std::string_view value;
};
std::vector<RawMember> raw_object_members(std::string_view text);
// The value of the first member `name` of that object, as it stands.
std::optional<std::string_view> raw_object_member(std::string_view text, std::string_view name);

template <class>
inline constexpr bool kReadsRaw = false;
template <>
inline constexpr bool kReadsRaw<RawJsonText> = true;
template <>
inline constexpr bool kReadsRaw<std::optional<RawJsonText>> = true;
template <>
inline constexpr bool kReadsRaw<std::vector<RawJsonText>> = true;

template <>
struct JsonRead<RawJsonText> {
    static Result<void> read(JsonReader& reader, JsonToken head, RawJsonText& out);
};
// Null is absent.
template <>
struct JsonRead<std::optional<RawJsonText>> {
    static Result<void> read(JsonReader& reader, JsonToken head, std::optional<RawJsonText>& out);
};
// A JSON array, each element kept apart.
template <>
struct JsonRead<std::vector<RawJsonText>> {
    static Result<void> read(JsonReader& reader, JsonToken head, std::vector<RawJsonText>& out);
};
template <>
struct JsonWrite<RawJsonText> {
    static void write(const RawJsonText& value, std::string& out) { out += value.text; }
    static nlohmann::json value(const RawJsonText& value);
};

// Null reads as absent, and absent writes as null.
template <class T>
struct JsonRead<std::optional<T>> {
    static Result<void> read(JsonReader& reader, JsonToken head, std::optional<T>& out) {
        if (head.type == JsonType::Null) {
            out.reset();
            return ok();
        }
        return JsonRead<T>::read(reader, std::move(head), out.emplace());
    }
};
template <class T>
struct JsonWrite<std::optional<T>> {
    static void write(const std::optional<T>& value, std::string& out) {
        if (value)
            JsonWrite<T>::write(*value, out);
        else
            append_json_null(out);
    }
    static nlohmann::json value(const std::optional<T>& value) {
        return value ? JsonWrite<T>::value(*value) : nlohmann::json(nullptr);
    }
};

// A JSON array, in its order; anything else (null included) is refused.
template <class T>
struct JsonRead<std::vector<T>> {
    static Result<void> read(JsonReader& reader, JsonToken head, std::vector<T>& out) {
        if (head.type != JsonType::Array) return invalid_type(reader, head, "a sequence");
        out.clear();
        while (TRY(reader.next_element())) TRY(read_into(reader, out.emplace_back()));
        return ok();
    }
};
template <class T>
struct JsonWrite<std::vector<T>> {
    static void write(const std::vector<T>& values, std::string& out) {
        append_json_array(out, values, [](const T& value, std::string& text) { JsonWrite<T>::write(value, text); });
    }
    static nlohmann::json value(const std::vector<T>& values) {
        nlohmann::json array = nlohmann::json::array();
        for (const T& value : values) array.push_back(JsonWrite<T>::value(value));
        return array;
    }
};

// ---- records ---------------------------------------------------------------

template <class T>
struct RecordField {
    std::string_view name;
    std::function<Result<void>(JsonReader&, JsonToken, T&)> read;
    std::function<void(T&)> fill_default;  // empty: no reading default
    bool optional = false;                 // absent when missing from an object
    bool raw = false;                      // read without its head (kReadsRaw)
    std::function<void(const T&, std::string&)> write;
    std::function<nlohmann::json(const T&)> value;
    std::function<bool(const T&)> absent;  // set: the writers leave the member out when it says so
};

template <class>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T, class M>
RecordField<T> field(std::string_view name, M T::*member) {
    RecordField<T> f;
    f.name = name;
    f.read = [member](JsonReader& reader, JsonToken head, T& out) {
        return JsonRead<M>::read(reader, std::move(head), out.*member);
    };
    f.optional = is_optional_v<M>;
    f.raw = kReadsRaw<M>;
    f.write = [member](const T& record, std::string& out) { JsonWrite<M>::write(record.*member, out); };
    f.value = [member](const T& record) { return JsonWrite<M>::value(record.*member); };
    return f;
}

// A member with a reading default.
template <class T, class M>
RecordField<T> field(std::string_view name, M T::*member, std::type_identity_t<M> fallback) {
    RecordField<T> f = field(name, member);
    f.fill_default = [member, fallback = std::move(fallback)](T& out) { out.*member = fallback; };
    return f;
}

// An optional member that the writers leave out when it is absent.
template <class T, class M>
RecordField<T> field_omitted_when_absent(std::string_view name, std::optional<M> T::*member) {
    RecordField<T> f = field(name, member);
    f.absent = [member](const T& record) { return !(record.*member).has_value(); };
    return f;
}

template <class T>
class RecordSpec {
public:
    // `name` is the record's own name, as in "struct ConsumableItem".
    RecordSpec(std::string_view name, std::vector<RecordField<T>> fields)
            : fields_(std::move(fields)), name_text_("struct " + std::string(name)) {
        length_text_ =
            name_text_ + " with " + std::to_string(fields_.size()) + (fields_.size() == 1 ? " element" : " elements");
    }

    const std::string& name_text() const { return name_text_; }
    const std::string& length_text() const { return length_text_; }
    const std::vector<RecordField<T>>& fields() const { return fields_; }

    // Object form or array form, from a head already read.
    Result<void> read(JsonReader& reader, JsonToken head, T& out) const {
        if (head.type == JsonType::Object) return read_object(reader, out);
        if (head.type == JsonType::Array) return read_array(reader, out);
        return invalid_type(reader, head, name_text_);
    }

    // The object form, compact.
    void write(const T& record, std::string& out) const {
        JsonObjectWriter object(out);
        write_members(record, object);
        object.close();
    }

    // The members alone, into an object that the caller opened and closes.
    void write_members(const T& record, JsonObjectWriter& object) const {
        for (const auto& f : fields_) {
            if (f.absent && f.absent(record)) continue;
            f.write(record, object.member(f.name));
        }
    }

    nlohmann::json value(const T& record) const {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& f : fields_) {
            if (f.absent && f.absent(record)) continue;
            object[f.name] = f.value(record);
        }
        return object;
    }

private:
    Result<void> read_object(JsonReader& reader, T& out) const {
        std::vector<bool> seen(fields_.size(), false);
        while (auto name = TRY(reader.next_member())) {
            std::size_t i = 0;
            while (i < fields_.size() && fields_[i].name != *name) ++i;
            if (i == fields_.size()) {
                TRY(reader.skip_value());
                continue;
            }
            if (seen[i]) return reader.fail(duplicate_member_message(fields_[i].name));
            seen[i] = true;
            JsonToken value = fields_[i].raw ? JsonToken{} : TRY(reader.next_value());
            TRY(fields_[i].read(reader, std::move(value), out));
        }
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (seen[i] || (fields_[i].optional && !fields_[i].fill_default)) continue;
            if (!fields_[i].fill_default) return reader.fail(missing_member_message(fields_[i].name));
            fields_[i].fill_default(out);
        }
        return ok();
    }

    Result<void> read_array(JsonReader& reader, T& out) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (TRY(reader.next_element())) {
                JsonToken value = fields_[i].raw ? JsonToken{} : TRY(reader.next_value());
                TRY(fields_[i].read(reader, std::move(value), out));
                continue;
            }
            // The array has ended: only members with a reading default may be left off.
            for (std::size_t j = i; j < fields_.size(); ++j) {
                if (!fields_[j].fill_default) return reader.fail(invalid_length_message(j, length_text_));
                fields_[j].fill_default(out);
            }
            return ok();
        }
        if (TRY(reader.next_element())) return reader.too_many_elements(length_text_);
        return ok();
    }

    std::vector<RecordField<T>> fields_;
    std::string name_text_;
    std::string length_text_;
};

template <class T>
concept JsonRecord = requires {
    { json_record_spec(std::type_identity<T>{}) } -> std::same_as<const RecordSpec<T>&>;
};

template <JsonRecord T>
const RecordSpec<T>& spec_of() {
    return json_record_spec(std::type_identity<T>{});
}

template <JsonRecord T>
struct JsonRead<T> {
    static Result<void> read(JsonReader& reader, JsonToken head, T& out) {
        return spec_of<T>().read(reader, std::move(head), out);
    }
};
template <JsonRecord T>
struct JsonWrite<T> {
    static void write(const T& record, std::string& out) { spec_of<T>().write(record, out); }
    static nlohmann::json value(const T& record) { return spec_of<T>().value(record); }
};

// ---- enumerations ----------------------------------------------------------

// An enumeration's texts in declaration order. Read from a string equal to one
// of them, or from an object whose only member is named by one and holds null;
// written as its text.
template <class E>
class EnumSpec {
public:
    EnumSpec(std::string_view name, std::vector<std::pair<std::string_view, E>> values)
            : expected_("enum " + std::string(name)), values_(std::move(values)) {
        for (const auto& [text, value] : values_) texts_.push_back(text);
    }

    Result<void> read(JsonReader& reader, JsonToken head, E& out) const {
        if (head.type == JsonType::String) return match(reader, head.text, out);
        if (head.type != JsonType::Object) return invalid_type(reader, head, expected_);
        auto name = TRY(reader.next_member());
        if (!name) return reader.fail(invalid_type_message("empty object", expected_));
        TRY(match(reader, *name, out));
        JsonToken value = TRY(reader.next_value());
        if (value.type != JsonType::Null) return invalid_type(reader, value, "null");
        if (TRY(reader.next_member()))
            return reader.fail(invalid_type_message("object with more than one member", expected_));
        return ok();
    }

    std::string_view text(E value) const {
        for (const auto& [candidate, v] : values_)
            if (v == value) return candidate;
        return {};
    }

private:
    Result<void> match(JsonReader& reader, std::string_view text, E& out) const {
        for (const auto& [candidate, value] : values_) {
            if (candidate == text) {
                out = value;
                return ok();
            }
        }
        return reader.fail(unknown_value_message(text, texts_));
    }

    std::string expected_;
    std::vector<std::pair<std::string_view, E>> values_;
    std::vector<std::string_view> texts_;
};

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires {
    { json_enum_spec(std::type_identity<E>{}) } -> std::same_as<const EnumSpec<E>&>;
};

template <JsonEnum E>
struct JsonRead<E> {
    static Result<void> read(JsonReader& reader, JsonToken head, E& out) {
        return json_enum_spec(std::type_identity<E>{}).read(reader, std::move(head), out);
    }
};
template <JsonEnum E>
struct JsonWrite<E> {
    static void write(E value, std::string& out) {
        append_json_string(out, json_enum_spec(std::type_identity<E>{}).text(value));
    }
    static nlohmann::json value(E value) { return std::string(json_enum_spec(std::type_identity<E>{}).text(value)); }
};

}  // namespace marlinde::json
