#pragma once
// What the command functions share: reading an input or answering its error,
// the JSON answers of the records, and running a blocking step so that an
// exception becomes this call's failure instead of the program's.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"
#include "desktop_commands/dispatch/invocation.hpp"

// Evaluates a Result; on failure answers its outermost message and returns
// from the command function, else yields the value.
#define READ_OR_ANSWER(invocation, ...)              \
    ({                                               \
        auto _read_result = (__VA_ARGS__);           \
        if (!_read_result) {                         \
            (invocation).fail(_read_result.error()); \
            return;                                  \
        }                                            \
        std::move(*_read_result);                    \
    })

// The same for a Result<void>.
#define ANSWER_ON_FAILURE(invocation, ...)            \
    do {                                              \
        auto _check_result = (__VA_ARGS__);           \
        if (!_check_result) {                         \
            (invocation).fail(_check_result.error()); \
            return;                                   \
        }                                             \
    } while (false)

namespace marlinde::desktop_commands {

std::string item_json(const ConsumableItem& item);
std::string item_list_json(const std::vector<ConsumableItem>& items);
std::string space_json(const Space& space);
std::string space_list_json(const std::vector<Space>& spaces);
std::string space_type_json(const SpaceType& space_type);
std::string space_type_list_json(const std::vector<SpaceType>& space_types);
std::string text_json(std::string_view text);
std::string text_list_json(const std::vector<std::string>& texts);

inline std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// After a successful change: emits the changed record on
// marlinde://items-changed, then answers it. A failure emits nothing.
void answer_item_change(CommandInvocation& invocation, const Result<ConsumableItem>& result);
void answer_space_change(CommandInvocation& invocation, const Result<Space>& result);
void answer_space_type_change(CommandInvocation& invocation, const Result<SpaceType>& result);

// A value's JSON answer, or the error's outermost message.
template <class T, class Write>
void answer_result(CommandInvocation& invocation, const Result<T>& result, Write&& write) {
    if (!result) return invocation.fail(result.error());
    invocation.answer_json(write(*result));
}

// The Cloud Sync services of the program's ports; "Cloud Sync is not
// available in this build" when start-up gave none.
Result<const application::CloudSyncServices*> cloud_sync_services(const AppHandle& app);

// How a blocking step that ended without a result is described.
std::string task_failure_description(const std::exception* error);

// Runs `step` (returning a Result); an exception becomes the error
// `prefix` + its description.
template <class Step>
auto run_blocking_step(std::string_view prefix, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::exception& error) {
        return Error(std::string(prefix) + task_failure_description(&error));
    } catch (...) {
        return Error(std::string(prefix) + task_failure_description(nullptr));
    }
}

}  // namespace marlinde::desktop_commands
