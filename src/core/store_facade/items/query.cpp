#include "core/store_facade/items/query.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "core/change_transaction.hpp"
#include "core/queries.hpp"
#include "core/row_mapping.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// Every list is read in one read transaction, so it shows one moment.
constexpr std::string_view kListRead = "item list read";

constexpr std::array<std::pair<std::string_view, ItemView>, 4> kViews{{
    {"inbox", ItemView::Inbox},
    {"questions", ItemView::Questions},
    {"starred", ItemView::Starred},
    {"trash", ItemView::Trash},
}};

// An archived space is a valid filter; only a missing one is refused.
Result<void> require_space(DbLock& db, std::optional<std::string_view> space_id) {
    if (space_id && !TRY(find_space_by_id(db, *space_id))) return Error("space not found");
    return ok();
}

// Nothing of this connection changes while its lock is held, and another
// connection's commit changes the version.
Result<StoreGeneration> store_generation(DbLock& db) {
    auto stmt = TRY(context(db->prepare_cached("pragma data_version"), "prepare data version"));
    if (!TRY(context(stmt.step(), "read data version"))) return Error("read data version: no row");
    const std::int64_t version = TRY(stmt.row().integer_at(0));
    return StoreGeneration{version, sqlite3_total_changes64(db->raw())};
}

// The queue_id text of the inbox and questions views.
std::string_view queue_text(ItemView view) { return view == ItemView::Inbox ? "inbox" : "questions"; }

// The order in which the queue index yields a queue's "inbox" rows; the row
// id orders rows whose sort keys are equal, as the index itself does.
constexpr std::string_view kQueueIndexOrder = "\n    order by i.sort_key asc, i.rowid asc";

// A queue view's "inbox" rows, optionally of one space: the condition after
// "where", with its parameters.
ItemStatement queue_condition(ItemView view, std::optional<std::string_view> space_id) {
    ItemStatement condition{"i.queue_id = ?1 and i.status = 'inbox'", {std::string(queue_text(view))}};
    if (space_id) {
        condition.sql += " and i.space_id = ?2";
        condition.params.emplace_back(std::string(*space_id));
    }
    return condition;
}

// Any status but "inbox" and "deleted" in the queue (within the space), found
// by three seeks on the queue index.
constexpr std::string_view kForeignStatusProbeSql =
    "select 1 from items where queue_id = ?1 and status < 'deleted'{0}\n"
    "union all select 1 from items where queue_id = ?1 and status > 'deleted' and status < 'inbox'{0}\n"
    "union all select 1 from items where queue_id = ?1 and status > 'inbox'{0}\n"
    "limit 1";

Result<bool> queue_holds_foreign_status(DbLock& db, std::string_view queue, std::optional<std::string_view> space_id) {
    std::string sql = fmt::format(fmt::runtime(kForeignStatusProbeSql), space_id ? " and space_id = ?2" : "");
    auto stmt = TRY(context(db->prepare_cached(sql), "prepare status probe"));
    TRY(context(stmt.bind(1, queue), "probe statuses"));
    if (space_id) TRY(context(stmt.bind(2, *space_id), "probe statuses"));
    return context(stmt.step(), "probe statuses");
}

Result<std::vector<ConsumableItem>> run_view(DbLock& db, ItemView view, std::optional<std::string_view> space_id) {
    auto statement = TRY(item_view_statement_for(db, view, space_id));
    if (statement.params.empty()) return query_items(db, statement.sql);
    return query_items_with_params(db, statement.sql, statement.params);
}

// The next item of a queue whose rows are all "inbox" or "deleted", found by
// two seeks on the queue index in place of reading the queue: the first item,
// or the one after `after_item_id` in the index's order, which is the
// listing's order. None when that item is not listed; absent (not decided)
// when its sort key is no text.
Result<std::optional<std::optional<ConsumableItem>>> next_in_queue_index_order(
    DbLock& db, ItemView view, std::optional<std::string_view> after_item_id,
    std::optional<std::string_view> space_id) {
    using Answer = std::optional<std::optional<ConsumableItem>>;
    ItemStatement condition = queue_condition(view, space_id);
    if (after_item_id) {
        const std::size_t id_param = condition.params.size() + 1;
        std::string lookup = fmt::format(
            "select i.sort_key, i.rowid from items i join spaces s on s.id = i.space_id where {} and i.id = ?{}",
            condition.sql, id_param);
        auto stmt = TRY(context(db->prepare_cached(lookup), "prepare item query"));
        auto params = condition.params;
        params.emplace_back(std::string(*after_item_id));
        TRY(context(stmt.bind_all(params), "query items"));
        if (!TRY(context(stmt.step(), "map items"))) return Answer(std::optional<ConsumableItem>());
        auto key = stmt.row().stored_text_at(0);
        if (!key || !is_valid_utf8(*key)) return Answer();
        condition.sql +=
            fmt::format(" and i.sort_key >= ?{0} and (i.sort_key > ?{0} or i.rowid > ?{1})", id_param, id_param + 1);
        condition.params.emplace_back(std::string(*key));
        condition.params.emplace_back(TRY(context(stmt.row().integer_at(1), "map items")));
    }
    std::string sql =
        std::string(ITEM_SELECT_SQL) + "    where " + condition.sql + std::string(kQueueIndexOrder) + "\n    limit 1";
    auto items = TRY(query_items_with_params(db, sql, condition.params));
    if (items.empty()) return Answer(std::optional<ConsumableItem>());
    return Answer(std::move(items.front()));
}

}  // namespace

Result<ItemView> parse_item_view(std::string_view text) {
    for (const auto& [name, view] : kViews)
        if (name == text) return view;
    return Error("unknown queue id: " + std::string(text));
}

ItemView view_of_queue(QueueId queue) { return queue == QueueId::Questions ? ItemView::Questions : ItemView::Inbox; }

ItemStatement item_view_statement(ItemView view, std::optional<std::string_view> space_id, QueueFilter filter) {
    ItemStatement statement{std::string(ITEM_SELECT_SQL), {}};
    std::string& sql = statement.sql;
    auto& params = statement.params;
    auto space_param = [&](std::string_view number) {
        if (!space_id) return;
        sql += " and i.space_id = ?";
        sql += number;
        params.emplace_back(std::string(*space_id));
    };
    switch (view) {
        case ItemView::Inbox:
        case ItemView::Questions:
            if (filter == QueueFilter::InboxStatus) {
                ItemStatement condition = queue_condition(view, space_id);
                sql += "    where " + condition.sql;
                params = std::move(condition.params);
                sql += kQueueIndexOrder;
                break;
            }
            sql += "    where i.queue_id = ?1 and i.status != 'deleted'";
            params.emplace_back(std::string(queue_text(view)));
            space_param("2");
            sql += "\n    order by i.sort_key asc";
            break;
        case ItemView::Starred:
            sql += "    where i.status != 'deleted' and i.starred_at is not null";
            space_param("1");
            sql += "\n    order by i.starred_at desc, i.sort_key asc";
            break;
        case ItemView::Trash:
            sql += "    where i.status = 'deleted'";
            space_param("1");
            sql += "\n    order by i.deleted_at desc, i.sort_key asc";
            break;
    }
    return statement;
}

Result<ItemStatement> item_view_statement_for(DbLock& db, ItemView view, std::optional<std::string_view> space_id) {
    if (view != ItemView::Inbox && view != ItemView::Questions) return item_view_statement(view, space_id);
    bool foreign = TRY(queue_holds_foreign_status(db, queue_text(view), space_id));
    return item_view_statement(view, space_id, foreign ? QueueFilter::NotDeleted : QueueFilter::InboxStatus);
}

Result<std::vector<ConsumableItem>> list_items_in_store(LocalStore& store, ItemView view,
                                                        std::optional<std::string_view> space_id) {
    auto db = TRY(store.lock());
    return run_read_transaction(db, kListRead, [&]() -> Result<std::vector<ConsumableItem>> {
        TRY(require_space(db, space_id));
        return run_view(db, view, space_id);
    });
}

Result<std::vector<ConsumableItem>> list_items_in_store(LocalStore& store, std::string_view view,
                                                        std::optional<std::string_view> space_id) {
    auto db = TRY(store.lock());
    return run_read_transaction(db, kListRead, [&]() -> Result<std::vector<ConsumableItem>> {
        // The space is checked before the view text, so a bad pair reports the space.
        TRY(require_space(db, space_id));
        ItemView parsed = TRY(parse_item_view(view));
        return run_view(db, parsed, space_id);
    });
}

Result<std::optional<ConsumableItem>> next_item_in_store(LocalStore& store, QueueId queue,
                                                         std::optional<std::string_view> after_item_id,
                                                         std::optional<std::string_view> space_id) {
    auto db = TRY(store.lock());
    return run_read_transaction(db, kListRead, [&]() -> Result<std::optional<ConsumableItem>> {
        TRY(require_space(db, space_id));
        const ItemView view = view_of_queue(queue);
        if (!TRY(queue_holds_foreign_status(db, queue_text(view), space_id))) {
            auto next = TRY(next_in_queue_index_order(db, view, after_item_id, space_id));
            if (next) return std::move(*next);
        }
        // The queue holds a row of another status, or the item continued after
        // has a sort key that is no text: the listing gives the answer (or its
        // error) as it always has.
        auto items = TRY(run_view(db, view, space_id));
        auto found = items.begin();
        if (after_item_id) {
            found = std::find_if(items.begin(), items.end(),
                                 [&](const ConsumableItem& item) { return item.id == *after_item_id; });
            if (found != items.end()) ++found;
        }
        if (found == items.end()) return std::optional<ConsumableItem>();
        return std::optional<ConsumableItem>(std::move(*found));
    });
}

Result<std::string> list_items_json_in_store(LocalStore& store, std::string_view view,
                                             std::optional<std::string_view> space_id) {
    auto db = TRY(store.lock());
    return run_read_transaction(db, kListRead, [&]() -> Result<std::string> {
        TRY(require_space(db, space_id));
        ItemView parsed = TRY(parse_item_view(view));
        const auto slot = static_cast<std::size_t>(parsed);
        ListAnswers* answers = store.list_answers(db);
        // Read in the same transaction as the list: the moment the answer
        // shows is the one it is kept for.
        StoreGeneration at;
        if (answers) {
            at = TRY(store_generation(db));
            if (const std::string* kept = answers->find(slot, space_id, at)) return *kept;
        }
        auto statement = TRY(item_view_statement_for(db, parsed, space_id));
        std::string text = TRY(query_items_json(db, statement.sql, statement.params));
        if (answers) answers->keep(slot, space_id, at, text);
        return text;
    });
}

}  // namespace marlinde
