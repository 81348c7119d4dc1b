#pragma once
// What a row of the command table says about its command: where it runs, what
// it answers and its inputs in reading order, each a JSON argument of one kind
// or a managed state object. Plain data: the dispatcher reads and runs a
// command by it, and the contracts tool writes the page's declarations from it.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace marlinde::desktop_commands {

// Short commands run in the handler, or on the store worker when they use the
// store; long ones move whole to the blocking pool.
enum class CommandRuns { Short, Long };
inline constexpr CommandRuns kShort = CommandRuns::Short;
inline constexpr CommandRuns kLong = CommandRuns::Long;

// How a JSON argument is read; "none" stands for an absent key or null.
enum class ArgumentKind {
    Text,            // a string; none is an error
    TextOrNull,      // a string, or none
    Boolean,         // true or false; none is an error
    BooleanOrFalse,  // true or false; none reads as false
    Integer,         // a whole number that fits i64; none is an error
    CountOrNull,     // a whole number from 0 that fits u64, or none
    Texts,           // an array of strings; none is an error
    Record,          // a record's JSON form; none is an error
    RecordList,      // an array of a record's JSON forms; none is an error
};

// The managed state objects, never read from the JSON object.
enum class ManagedInput { AppState, ShortcutState, PendingUpdate };

struct CommandInput {
    bool managed = false;
    // The JSON key, or the managed state's parameter key ("state", "shortcutState", "pendingUpdate").
    std::string_view key{};
    ArgumentKind kind = ArgumentKind::Text;
    // Record and RecordList: the record's type in the UI contract.
    std::string_view contract_type{};
};

// Typed descriptions of the inputs: the type tells the dispatcher which C++
// value the command function receives (command_binding.hpp).
template <ArgumentKind Kind, class RecordType = void>
struct Argument {
    std::string_view key{};
    std::string_view contract_type{};
    constexpr CommandInput input() const { return {.key = key, .kind = Kind, .contract_type = contract_type}; }
};

template <ManagedInput Which>
struct Managed {
    std::string_view key{};
    constexpr CommandInput input() const { return {.managed = true, .key = key}; }
};

constexpr Argument<ArgumentKind::Text> text(std::string_view key) { return {key}; }
constexpr Argument<ArgumentKind::TextOrNull> text_or_null(std::string_view key) { return {key}; }
constexpr Argument<ArgumentKind::Boolean> boolean(std::string_view key) { return {key}; }
constexpr Argument<ArgumentKind::BooleanOrFalse> boolean_or_false(std::string_view key) { return {key}; }
constexpr Argument<ArgumentKind::Integer> integer(std::string_view key) { return {key}; }
constexpr Argument<ArgumentKind::CountOrNull> count_or_null(std::string_view key) { return {key}; }
constexpr Argument<ArgumentKind::Texts> texts(std::string_view key) { return {key}; }
template <class RecordType>
constexpr Argument<ArgumentKind::Record, RecordType> record(std::string_view key, std::string_view contract_type) {
    return {key, contract_type};
}
template <class RecordType>
constexpr Argument<ArgumentKind::RecordList, RecordType> record_list(std::string_view key,
                                                                     std::string_view contract_type) {
    return {key, contract_type};
}

inline constexpr Managed<ManagedInput::AppState> kAppState{"state"};
inline constexpr Managed<ManagedInput::ShortcutState> kShortcutState{"shortcutState"};
inline constexpr Managed<ManagedInput::PendingUpdate> kPendingUpdate{"pendingUpdate"};

// A command's inputs in reading order, their types kept for the binding.
template <class... Inputs>
struct InputList {
    std::array<CommandInput, sizeof...(Inputs)> inputs;
};

template <class... Inputs>
constexpr InputList<Inputs...> input_list(Inputs... each) {
    return {{each.input()...}};
}

// What a command answers on success: JSON null, a text, or a type of the UI
// contract; a list of them, or either one or null.
struct AnswerType {
    enum class Base { Null, Text, Contract };
    Base base = Base::Null;
    std::string_view contract_type{};
    bool list = false;
    bool or_null = false;
};

constexpr AnswerType answers_null() { return {}; }
constexpr AnswerType answers_text() { return {.base = AnswerType::Base::Text}; }
constexpr AnswerType answers_text_or_null() { return {.base = AnswerType::Base::Text, .or_null = true}; }
constexpr AnswerType answers_texts_or_null() { return {.base = AnswerType::Base::Text, .list = true, .or_null = true}; }
constexpr AnswerType answers(std::string_view contract_type) {
    return {.base = AnswerType::Base::Contract, .contract_type = contract_type};
}
constexpr AnswerType answers_or_null(std::string_view contract_type) {
    return {.base = AnswerType::Base::Contract, .contract_type = contract_type, .or_null = true};
}
constexpr AnswerType answers_list(std::string_view contract_type) {
    return {.base = AnswerType::Base::Contract, .contract_type = contract_type, .list = true};
}

// Capture with attachments has the most inputs: five arguments and the state.
inline constexpr std::size_t kMaxCommandInputs = 6;

// One row of the command table, without the function that runs it.
struct CommandDeclaration {
    std::string_view name;
    CommandRuns runs = kShort;
    AnswerType answer;
    std::array<CommandInput, kMaxCommandInputs> input_slots{};
    std::size_t input_count = 0;

    constexpr std::span<const CommandInput> inputs() const { return {input_slots.data(), input_count}; }
};

template <class... Inputs>
constexpr CommandDeclaration declare_command(std::string_view name, CommandRuns runs, AnswerType answer,
                                             const InputList<Inputs...>& list) {
    static_assert(sizeof...(Inputs) <= kMaxCommandInputs);
    CommandDeclaration declaration{.name = name, .runs = runs, .answer = answer};
    for (const CommandInput& input : list.inputs) declaration.input_slots[declaration.input_count++] = input;
    return declaration;
}

}  // namespace marlinde::desktop_commands
