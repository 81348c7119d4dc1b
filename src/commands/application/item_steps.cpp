/*
 * Passes each item command on to one store function and cuts a failure down to its outermost
 * message and kind. Steps that take a queue name parse it first, so an unknown name is answered
 * before the store is called. Nothing is kept between calls; the store passed in carries all the
 * state.
 */
#include "commands/application/item_steps.hpp"

#include "commands/application/step_result.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/items/reorder.hpp"
#include "core/store_facade/items/search.hpp"
#include "core/store_facade/items/star.hpp"

namespace marlinde::application {

Result<std::vector<ConsumableItem>> execute_list_items(LocalStore& store, std::string_view view,
                                                       OptionalText space_id) {
    // The view name is not checked here, unlike the queue names below; it reaches the store as
    // received.
    return as_text_error(list_items_in_store(store, view, space_id));
}

Result<std::string> execute_list_items_json(LocalStore& store, std::string_view view, OptionalText space_id) {
    return as_text_error(list_items_json_in_store(store, view, space_id));
}

Result<std::vector<ConsumableItem>> execute_search_items(LocalStore& store, std::string_view query,
                                                         OptionalText space_id, OptionalText space_type_id,
                                                         std::optional<std::uint64_t> limit) {
    // An explicit limit of 0 cannot be told from an absent one, since both reach the store as 0.
    // With 60 matches and no limit, 50 items come back.
    return as_text_error(search_items_in_store(store, query, space_id, space_type_id, limit.value_or(0)));
}

Result<std::optional<ConsumableItem>> execute_get_next_item(LocalStore& store, std::string_view queue_id,
                                                            OptionalText after_item_id, OptionalText space_id) {
    // A parse error has no causes to strip, so TRY can return it without as_text_error.
    QueueId queue = TRY(parse_queue_id(queue_id));
    // A success may hold an empty optional, so callers must check both the Result and the value
    // inside it.
    return as_text_error(next_item_in_store(store, queue, after_item_id, space_id));
}

Result<std::vector<ConsumableItem>> execute_reorder_items(LocalStore& store, std::string_view queue_id,
                                                          OptionalText space_id,
                                                          const std::vector<std::string>& item_ids) {
    // Parsed before the list is looked at: an empty queue name fails even when there are no ids to
    // reorder.
    QueueId queue = TRY(parse_queue_id(queue_id));
    return as_text_error(reorder_items_in_store(store, queue, space_id, item_ids));
}

Result<ConsumableItem> execute_delete_item(LocalStore& store, std::string_view item_id) {
    return as_text_error(delete_item_in_store(store, item_id));
}

Result<ConsumableItem> execute_restore_item(LocalStore& store, std::string_view item_id) {
    return as_text_error(restore_item_in_store(store, item_id));
}

Result<ConsumableItem> execute_update_item_body(LocalStore& store, std::string_view item_id, std::string_view body) {
    return as_text_error(update_item_body_in_store(store, item_id, body));
}

Result<ConsumableItem> execute_update_item_space(LocalStore& store, std::string_view item_id,
                                                 std::string_view space_id) {
    return as_text_error(update_item_space_in_store(store, item_id, space_id));
}

Result<ConsumableItem> execute_set_item_starred(LocalStore& store, std::string_view item_id, bool starred) {
    return as_text_error(set_item_starred_in_store(store, item_id, starred));
}

Result<ConsumableItem> execute_capture_item(LocalStore& store, std::string_view body, OptionalText queue_id,
                                            OptionalText space_id, std::string_view source) {
    // An absent queue stays absent so that the store can choose: "plain note" lands in the inbox
    // and "? why" in questions. A given "questions" wins over the text of the body, and "later"
    // fails before anything is written.
    auto queue = TRY(parse_optional_queue_id(queue_id));
    return as_text_error(capture_item_in_store(store, body, queue, space_id, source, {}));
}

}  // namespace marlinde::application
