#pragma once
// Reading rules of records, written once and run over either JsonReader.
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
// A member is required unless it is std::optional (absent when missing from an
// object, but never left off an array form) or has a reading default (the third
// argument; taken when missing from an object or left off the end of an array
// form). Declaring json_record_spec (or json_enum_spec for an enumeration) next
// to the record makes it readable as a member, a list element or an optional
// anywhere, through JsonRead<T>.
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
#include "core/json/reader.hpp"

namespace marlinde::json {

// Reads one value of type T whose head has been read. Specialised below for
// texts, integers, booleans, generic values, optionals, lists, records and
// enumerations.
template <class T>
struct JsonRead;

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
// Any JSON value, null included.
template <>
struct JsonRead<nlohmann::json> {
    static Result<void> read(JsonReader& reader, JsonToken head, nlohmann::json& out);
};

// Null reads as absent.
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

// ---- records ---------------------------------------------------------------

template <class T>
struct RecordField {
    std::string_view name;
    std::function<Result<void>(JsonReader&, JsonToken, T&)> read;
    std::function<void(T&)> fill_default;  // empty: no reading default
    bool optional = false;                 // absent when missing from an object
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
    return f;
}

// A member with a reading default.
template <class T, class M>
RecordField<T> field(std::string_view name, M T::*member, std::type_identity_t<M> fallback) {
    RecordField<T> f = field(name, member);
    f.fill_default = [member, fallback = std::move(fallback)](T& out) { out.*member = fallback; };
    return f;
}

template <class T>
class RecordSpec {
public:
    // `name` is the record's own name, as in "struct ConsumableItem".
    RecordSpec(std::string_view name, std::vector<RecordField<T>> fields)
        : fields_(std::move(fields)), name_text_("struct " + std::string(name)) {
        length_text_ = name_text_ + " with " + std::to_string(fields_.size()) +
                       (fields_.size() == 1 ? " element" : " elements");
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
            JsonToken value = TRY(reader.next_value());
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
                JsonToken value = TRY(reader.next_value());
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
struct JsonRead<T> {
    static Result<void> read(JsonReader& reader, JsonToken head, T& out) {
        return json_record_spec(std::type_identity<T>{}).read(reader, std::move(head), out);
    }
};

// ---- enumerations ----------------------------------------------------------

// An enumeration's texts in declaration order. Read from a string equal to one
// of them, or from an object whose only member is named by one and holds null.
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

}  // namespace marlinde::json
