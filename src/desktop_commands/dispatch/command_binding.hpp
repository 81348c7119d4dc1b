#pragma once
// How a row's inputs reach its command function: the C++ value each input
// gives the function, how it is read from the call, and the call itself. A
// command function takes the invocation (to answer it) and then one parameter
// per input of its row, in reading order:
//
//   ROW(list_items, kShort, answers_list("ConsumableItem"), text("view"), text_or_null("spaceId"), kAppState)
//   [[webshell::command]] void list_items(CommandInvocation& invocation, std::string view,
//                                         std::optional<std::string> space_id, AppState& state);
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop_commands/dispatch/app_state.hpp"
#include "desktop_commands/dispatch/command_declarations.hpp"
#include "desktop_commands/dispatch/invocation.hpp"

namespace marlinde::desktop_commands {

// For each input: `Value`, the function's parameter type; `Held`, what the
// dispatcher keeps between reading and the call; `read` and `pass`.
template <class Input>
struct InputBinding;

// A JSON argument, read by one of the reader's kinds and moved into the function.
template <class T, Result<T> (ArgumentReader::*Read)(std::string_view) const>
struct ArgumentBinding {
    using Value = T;
    using Held = T;
    static Result<Held> read(const CommandInvocation& call, std::string_view key) { return (call.args().*Read)(key); }
    static Value pass(Held& held) { return std::move(held); }
};

template <>
struct InputBinding<Argument<ArgumentKind::Text>> : ArgumentBinding<std::string, &ArgumentReader::text> {};
template <>
struct InputBinding<Argument<ArgumentKind::TextOrNull>>
        : ArgumentBinding<std::optional<std::string>, &ArgumentReader::text_or_null> {};
template <>
struct InputBinding<Argument<ArgumentKind::Boolean>> : ArgumentBinding<bool, &ArgumentReader::boolean> {};
template <>
struct InputBinding<Argument<ArgumentKind::BooleanOrFalse>> : ArgumentBinding<bool, &ArgumentReader::boolean_or_false> {
};
template <>
struct InputBinding<Argument<ArgumentKind::Integer>> : ArgumentBinding<std::int64_t, &ArgumentReader::integer> {};
template <>
struct InputBinding<Argument<ArgumentKind::CountOrNull>>
        : ArgumentBinding<std::optional<std::uint64_t>, &ArgumentReader::count_or_null> {};
template <>
struct InputBinding<Argument<ArgumentKind::Texts>> : ArgumentBinding<std::vector<std::string>, &ArgumentReader::texts> {
};
// A record is read only where the table is, beside its reader.
template <class RecordType>
struct InputBinding<Argument<ArgumentKind::Record, RecordType>> {
    using Value = RecordType;
    using Held = RecordType;
    static Result<Held> read(const CommandInvocation& call, std::string_view key) {
        return call.args().record<RecordType>(key);
    }
    static Value pass(Held& held) { return std::move(held); }
};
template <class RecordType>
struct InputBinding<Argument<ArgumentKind::RecordList, RecordType>>
        : InputBinding<Argument<ArgumentKind::Record, std::vector<RecordType>>> {};

// A managed state object: the function gets a reference, the call keeps it alive.
template <class State, Result<std::shared_ptr<State>> (CommandInvocation::*Read)() const>
struct ManagedBinding {
    using Value = State&;
    using Held = std::shared_ptr<State>;
    static Result<Held> read(const CommandInvocation& call, std::string_view) { return (call.*Read)(); }
    static Value pass(Held& held) { return *held; }
};

template <>
struct InputBinding<Managed<ManagedInput::AppState>> : ManagedBinding<AppState, &CommandInvocation::app_state> {};
template <>
struct InputBinding<Managed<ManagedInput::ShortcutState>>
        : ManagedBinding<shortcut_status::ShortcutBindingState, &CommandInvocation::shortcut_state> {};
template <>
struct InputBinding<Managed<ManagedInput::PendingUpdate>>
        : ManagedBinding<updates::PendingUpdate, &CommandInvocation::pending_update> {};

// The type of the function of a row with these inputs.
template <class List>
struct CommandFunctionOf;
template <class... Inputs>
struct CommandFunctionOf<InputList<Inputs...>> {
    using type = void(CommandInvocation&, typename InputBinding<Inputs>::Value...);
};

// Reads a row's inputs in order and calls its function with them. The first
// input that fails answers its error, and nothing of the command runs.
template <auto Function, class List>
struct CommandBinding;
template <auto Function, class... Inputs>
struct CommandBinding<Function, InputList<Inputs...>> {
    static void run(CommandInvocation& invocation, std::span<const CommandInput> inputs) {
        run_in_order(invocation, inputs, std::index_sequence_for<Inputs...>());
    }

private:
    template <std::size_t... I>
    static void run_in_order(CommandInvocation& invocation, [[maybe_unused]] std::span<const CommandInput> inputs,
                             std::index_sequence<I...>) {
        std::tuple<std::optional<typename InputBinding<Inputs>::Held>...> held;
        const bool read = (read_one<Inputs>(invocation, inputs[I].key, std::get<I>(held)) && ...);
        if (read) Function(invocation, InputBinding<Inputs>::pass(*std::get<I>(held))...);
    }

    template <class Input, class Held>
    static bool read_one(CommandInvocation& invocation, std::string_view key, std::optional<Held>& out) {
        auto value = InputBinding<Input>::read(invocation, key);
        if (!value) {
            invocation.fail(value.error());
            return false;
        }
        out.emplace(std::move(*value));
        return true;
    }
};

}  // namespace marlinde::desktop_commands
