/*
 * Walks a value already in memory and hands it out as the tokens a reader of JSON gives. `next_`
 * points at the value due next: `next_value` takes it and, for an object or array, pushes a frame
 * on `stack_`. `next_member` and `next_element` advance the top frame and set `next_` again, or
 * pop the frame at its end. The reader holds pointers into the root value, so that value must
 * outlive it and stay unchanged meanwhile.
 */
#include <limits>

#include "core/json/json_error.hpp"
#include "core/json/reader.hpp"

namespace marlinde::json {
namespace {

JsonToken token_of(const nlohmann::json& value) {
    JsonToken token;
    switch (value.type()) {
        case nlohmann::json::value_t::null: token.type = JsonType::Null; break;
        case nlohmann::json::value_t::boolean:
            token.type = JsonType::Boolean;
            token.boolean = *value.get_ptr<const nlohmann::json::boolean_t*>();
            break;
        case nlohmann::json::value_t::number_integer:
            token.type = JsonType::Integer;
            token.integer = *value.get_ptr<const nlohmann::json::number_integer_t*>();
            break;
        case nlohmann::json::value_t::number_unsigned: {
            // A parse holds every whole number from zero up as unsigned.
            const std::uint64_t number = *value.get_ptr<const nlohmann::json::number_unsigned_t*>();
            // Unsigned is kept for what does not fit signed: 9223372036854775807 becomes Integer,
            // 9223372036854775808 becomes Unsigned.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                token.type = JsonType::Integer;
                token.integer = static_cast<std::int64_t>(number);
            } else {
                token.type = JsonType::Unsigned;
                token.unsigned_value = number;
            }
            break;
        }
        case nlohmann::json::value_t::number_float:
            token.type = JsonType::Float;
            token.floating = *value.get_ptr<const nlohmann::json::number_float_t*>();
            break;
        case nlohmann::json::value_t::string:
            token.type = JsonType::String;
            token.text = *value.get_ptr<const nlohmann::json::string_t*>();
            break;
        case nlohmann::json::value_t::object: token.type = JsonType::Object; break;
        case nlohmann::json::value_t::array: token.type = JsonType::Array; break;
        default: token.type = JsonType::Other; break;
    }
    return token;
}

}  // namespace

JsonValueReader::JsonValueReader(const nlohmann::json& root) : next_(&root) {}

Error JsonValueReader::fail(std::string message) const { return Error(std::move(message)); }

// Takes the length from the top frame, so the array must still be open when this is called.
Error JsonValueReader::too_many_elements(std::string_view length_text) const {
    return Error(invalid_length_message(stack_.back().container->size(), length_text));
}

Result<JsonToken> JsonValueReader::next_value() {
    if (next_ == nullptr) return Error(syntax_message("no value to read"));
    const nlohmann::json* value = next_;
    // Each value is given once: a second call without `next_member` or `next_element` in between
    // finds null and fails.
    next_ = nullptr;
    last_ = value;
    JsonToken token = token_of(*value);
    // The frame carries both cursors: the iterator serves objects, the index serves arrays.
    if (token.type == JsonType::Object || token.type == JsonType::Array) stack_.push_back({value, value->cbegin(), 0});
    return token;
}

// Needs an open object on top of the stack. The empty optional also closes it, so a further call
// would act on the enclosing container.
Result<std::optional<std::string>> JsonValueReader::next_member() {
    Frame& top = stack_.back();
    if (top.member == top.container->cend()) {
        stack_.pop_back();
        return std::optional<std::string>();
    }
    std::string name = top.member.key();
    // Taken before the iterator moves on, so that it points at the value belonging to `name`.
    next_ = &top.member.value();
    ++top.member;
    return std::optional<std::string>(std::move(name));
}

Result<bool> JsonValueReader::next_element() {
    Frame& top = stack_.back();
    if (top.index == top.container->size()) {
        stack_.pop_back();
        return false;
    }
    next_ = &(*top.container)[top.index++];
    return true;
}

// `head` must be the token `next_value` just gave: a container's frame is then on top and is
// dropped without visiting its contents, while a scalar has none.
Result<void> JsonValueReader::skip(const JsonToken& head) {
    if (head.type == JsonType::Object || head.type == JsonType::Array) stack_.pop_back();
    return ok();
}

Result<nlohmann::json> JsonValueReader::read_any(JsonToken head) {
    TRY(skip(head));
    // `last_` is still the value `head` came from, provided nothing was read in between; the
    // result is a full copy.
    return *last_;
}

}  // namespace marlinde::json
