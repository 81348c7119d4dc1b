#pragma once
// The item views (inbox, questions, starred, trash) and walking a queue one
// item at a time. Read-only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/sqlite/db.hpp"
#include "core/store.hpp"

namespace marlinde {

enum class ItemView { Inbox, Questions, Starred, Trash };

// Exact texts "inbox", "questions", "starred", "trash"; anything else fails
// with "unknown queue id: " and the text.
Result<ItemView> parse_item_view(std::string_view text);
ItemView view_of_queue(QueueId queue);

struct ItemStatement {
    std::string sql;
    std::vector<sql::Value> params;
};

// How the inbox and questions views pick the rows that are not deleted. This
// program writes no status but "inbox" and "deleted", and the queue index
// yields the "inbox" rows already in sort order, where the general filter makes
// SQLite sort the whole queue (about a third of the cost of listing it).
enum class QueueFilter { NotDeleted, InboxStatus };

// The view's statement, optionally restricted to one space.
ItemStatement item_view_statement(ItemView view, std::optional<std::string_view> space_id,
                                  QueueFilter filter = QueueFilter::NotDeleted);
// The same rows in the cheapest form: the "inbox" status filter unless the
// queue holds a row of another status (written by something else), which the
// general filter then lists, as it always has.
Result<ItemStatement> item_view_statement_for(DbLock& db, ItemView view, std::optional<std::string_view> space_id);

// The view's items in view order, each with its assets. A space filter must
// name an existing space (archived ones included).
Result<std::vector<ConsumableItem>> list_items_in_store(LocalStore& store, std::string_view view,
                                                        std::optional<std::string_view> space_id);
Result<std::vector<ConsumableItem>> list_items_in_store(LocalStore& store, ItemView view,
                                                        std::optional<std::string_view> space_id);

// The same list as the JSON text its record writer gives, byte for byte, with
// the same errors; written straight from the rows.
Result<std::string> list_items_json_in_store(LocalStore& store, std::string_view view,
                                             std::optional<std::string_view> space_id);

// The first item of the queue view, or the one right after `after_item_id`;
// none past the end and when `after_item_id` is not in the view. Found
// through the queue index without reading the queue.
Result<std::optional<ConsumableItem>> next_item_in_store(LocalStore& store, QueueId queue,
                                                         std::optional<std::string_view> after_item_id,
                                                         std::optional<std::string_view> space_id);

}  // namespace marlinde
