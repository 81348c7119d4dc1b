// The item commands: listing, the next item, reordering and the single-item
// changes, each on the store of AppState in the handler, and the search,
// which runs its store work on the blocking pool.
#include <fmt/format.h>

#include "commands/application/item_steps.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "desktop_commands/command_support.hpp"
#include "desktop_commands/commands.hpp"

using namespace marlinde;
using namespace marlinde::desktop_commands;

[[webshell::command]] void list_items(CommandInvocation& invocation, std::string view,
                                      std::optional<std::string> space_id, AppState& state) {
    // The step returns finished JSON text, so it is passed on as it is, without the record
    // conversion other commands need.
    auto text = application::execute_list_items_json(*state.store, view, optional_view(space_id));
    if (!text) return invocation.fail(text.error());
    invocation.answer_json(std::move(*text));
}

// Having no further item is a success answered as null, not a failure. With two items in the
// inbox, asking for the one after the second gives null; an unknown queue id is an error.
[[webshell::command]] void get_next_item(CommandInvocation& invocation, std::string queue_id,
                                         std::optional<std::string> after_item_id, std::optional<std::string> space_id,
                                         AppState& state) {
    answer_result(
        invocation,
        application::execute_get_next_item(*state.store, queue_id, optional_view(after_item_id), optional_view(space_id)),
        [](const std::optional<ConsumableItem>& item) { return item ? item_json(*item) : std::string("null"); });
}

[[webshell::command]] void reorder_items(CommandInvocation& invocation, std::string queue_id,
                                         std::optional<std::string> space_id, std::vector<std::string> item_ids,
                                         AppState& state) {
    // Logged before the store is touched, so a refused reordering leaves its line too. An absent
    // space id is written as "all".
    log_message(LogLevel::Debug, kItemsLogTarget,
                fmt::format("item reorder requested queue_id={} space_id={} item_count={}", queue_id,
                            space_id ? *space_id : std::string("all"), item_ids.size()));
    auto items = application::execute_reorder_items(*state.store, queue_id, optional_view(space_id), item_ids);
    if (!items) return invocation.fail(items.error());
    // One text serves both the event and the answer, so the two cannot differ.
    std::string json = item_list_json(*items);
    // The event carries the whole reordered list, where the single-item commands send one record.
    // It must come before the answer: the page then has the change when its call resolves, and the
    // next line moves the text away.
    invocation.app().events().emit(kItemsChangedEvent, json);
    invocation.answer_json(std::move(json));
}

// Like the other single-item changes, this leaves event and answer to answer_item_change, which
// emits the record before answering and emits nothing on failure. Deleting an item already in the
// trash succeeds again.
[[webshell::command]] void delete_item(CommandInvocation& invocation, std::string item_id, AppState& state) {
    answer_item_change(invocation, application::execute_delete_item(*state.store, item_id));
}

[[webshell::command]] void restore_item(CommandInvocation& invocation, std::string item_id, AppState& state) {
    answer_item_change(invocation, application::execute_restore_item(*state.store, item_id));
}

// A body of nothing but spaces is refused, as is an unknown item.
[[webshell::command]] void update_item_body(CommandInvocation& invocation, std::string item_id, std::string body,
                                            AppState& state) {
    answer_item_change(invocation, application::execute_update_item_body(*state.store, item_id, body));
}

// An unknown space is refused with "space not found", and the item's record is not announced.
[[webshell::command]] void update_item_space(CommandInvocation& invocation, std::string item_id, std::string space_id,
                                             AppState& state) {
    answer_item_change(invocation, application::execute_update_item_space(*state.store, item_id, space_id));
}

// Sets the given state instead of toggling it. Clearing the star of an item that has none still
// succeeds and emits its record.
[[webshell::command]] void set_item_starred(CommandInvocation& invocation, std::string item_id, bool starred,
                                            AppState& state) {
    answer_item_change(invocation, application::execute_set_item_starred(*state.store, item_id, starred));
}

// Queue and space may be left out; in a new profile the item then lands in the inbox of the
// general space. A queue id that is given must match exactly: "Inbox" is unknown.
[[webshell::command]] void capture_item(CommandInvocation& invocation, std::string body,
                                        std::optional<std::string> queue_id, std::optional<std::string> space_id,
                                        std::string source, AppState& state) {
    answer_item_change(invocation, application::execute_capture_item(*state.store, body, optional_view(queue_id),
                                                             optional_view(space_id), source));
}

// Runs on a blocking-pool thread: the store is held for the whole search.
[[webshell::command]] void search_items(CommandInvocation& invocation, std::string query,
                                        std::optional<std::string> space_id, std::optional<std::string> space_type_id,
                                        std::optional<std::uint64_t> limit, AppState& state) {
    // The lambda refers to the handler's arguments, which outlive it because the handler waits for
    // the step. Nothing changes, so no event is emitted.
    auto items = run_blocking_step("Search failed: ", [&] {
        return application::execute_search_items(*state.store, query, optional_view(space_id), optional_view(space_type_id),
                                         limit);
    });
    answer_result(invocation, items, item_list_json);
}
