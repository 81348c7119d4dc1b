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
using namespace marlinde::desktop;

[[webshell::command]] void list_items(CommandInvocation& invocation) {
    auto view = READ_OR_ANSWER(invocation, invocation.args().text("view"));
    auto space_id = READ_OR_ANSWER(invocation, invocation.args().text_or_null("spaceId"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    auto text = app::execute_list_items_json(*state->store, view, optional_view(space_id));
    if (!text) return invocation.fail(text.error());
    invocation.answer_json(std::move(*text));
}

[[webshell::command]] void get_next_item(CommandInvocation& invocation) {
    auto queue_id = READ_OR_ANSWER(invocation, invocation.args().text("queueId"));
    auto after_item_id = READ_OR_ANSWER(invocation, invocation.args().text_or_null("afterItemId"));
    auto space_id = READ_OR_ANSWER(invocation, invocation.args().text_or_null("spaceId"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_result(
        invocation,
        app::execute_get_next_item(*state->store, queue_id, optional_view(after_item_id), optional_view(space_id)),
        [](const std::optional<ConsumableItem>& item) { return item ? item_json(*item) : std::string("null"); });
}

[[webshell::command]] void reorder_items(CommandInvocation& invocation) {
    auto queue_id = READ_OR_ANSWER(invocation, invocation.args().text("queueId"));
    auto space_id = READ_OR_ANSWER(invocation, invocation.args().text_or_null("spaceId"));
    auto item_ids = READ_OR_ANSWER(invocation, invocation.args().texts("itemIds"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    log_message(LogLevel::Debug, kItemsLogTarget,
                fmt::format("item reorder requested queue_id={} space_id={} item_count={}", queue_id,
                            space_id ? *space_id : std::string("all"), item_ids.size()));
    auto items = app::execute_reorder_items(*state->store, queue_id, optional_view(space_id), item_ids);
    if (!items) return invocation.fail(items.error());
    std::string json = item_list_json(*items);
    invocation.app().events().emit(kItemsChangedEvent, json);
    invocation.answer_json(std::move(json));
}

[[webshell::command]] void delete_item(CommandInvocation& invocation) {
    auto item_id = READ_OR_ANSWER(invocation, invocation.args().text("itemId"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_item_change(invocation, app::execute_delete_item(*state->store, item_id));
}

[[webshell::command]] void restore_item(CommandInvocation& invocation) {
    auto item_id = READ_OR_ANSWER(invocation, invocation.args().text("itemId"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_item_change(invocation, app::execute_restore_item(*state->store, item_id));
}

[[webshell::command]] void update_item_body(CommandInvocation& invocation) {
    auto item_id = READ_OR_ANSWER(invocation, invocation.args().text("itemId"));
    auto body = READ_OR_ANSWER(invocation, invocation.args().text("body"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_item_change(invocation, app::execute_update_item_body(*state->store, item_id, body));
}

[[webshell::command]] void update_item_space(CommandInvocation& invocation) {
    auto item_id = READ_OR_ANSWER(invocation, invocation.args().text("itemId"));
    auto space_id = READ_OR_ANSWER(invocation, invocation.args().text("spaceId"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_item_change(invocation, app::execute_update_item_space(*state->store, item_id, space_id));
}

[[webshell::command]] void set_item_starred(CommandInvocation& invocation) {
    auto item_id = READ_OR_ANSWER(invocation, invocation.args().text("itemId"));
    auto starred = READ_OR_ANSWER(invocation, invocation.args().boolean("starred"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_item_change(invocation, app::execute_set_item_starred(*state->store, item_id, starred));
}

[[webshell::command]] void capture_item(CommandInvocation& invocation) {
    auto body = READ_OR_ANSWER(invocation, invocation.args().text("body"));
    auto queue_id = READ_OR_ANSWER(invocation, invocation.args().text_or_null("queueId"));
    auto space_id = READ_OR_ANSWER(invocation, invocation.args().text_or_null("spaceId"));
    auto source = READ_OR_ANSWER(invocation, invocation.args().text("source"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    answer_item_change(invocation, app::execute_capture_item(*state->store, body, optional_view(queue_id),
                                                             optional_view(space_id), source));
}

// Runs on a blocking-pool thread: the store is held for the whole search.
[[webshell::command]] void search_items(CommandInvocation& invocation) {
    auto query = READ_OR_ANSWER(invocation, invocation.args().text("query"));
    auto space_id = READ_OR_ANSWER(invocation, invocation.args().text_or_null("spaceId"));
    auto space_type_id = READ_OR_ANSWER(invocation, invocation.args().text_or_null("spaceTypeId"));
    auto limit = READ_OR_ANSWER(invocation, invocation.args().count_or_null("limit"));
    auto state = READ_OR_ANSWER(invocation, invocation.app_state());
    auto items = run_blocking_step("Search failed: ", [&] {
        return app::execute_search_items(*state->store, query, optional_view(space_id), optional_view(space_type_id),
                                         limit);
    });
    answer_result(invocation, items, item_list_json);
}
