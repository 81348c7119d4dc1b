#include "core/store_facade/items/query.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/queries.hpp"
#include "core/row_mapping.hpp"

namespace marlinde {
namespace {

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

// The queue_id text of the inbox and questions views.
std::string_view queue_text(ItemView view) { return view == ItemView::Inbox ? "inbox" : "questions"; }

// Any status but "inbox" and "deleted" in the queue (within the space), found
// by three seeks on the queue index.
constexpr std::string_view kForeignStatusProbeSql =
    "select 1 from items where queue_id = ?1 and status < 'deleted'{0}\n"
    "union all select 1 from items where queue_id = ?1 and status > 'deleted' and status < 'inbox'{0}\n"
    "union all select 1 from items where queue_id = ?1 and status > 'inbox'{0}\n"
    "limit 1";

Result<bool> queue_holds_foreign_status(DbLock& db, std::string_view queue, std::optional<std::string_view> space_id) {
    std::string sql = fmt::format(fmt::runtime(kForeignStatusProbeSql), space_id ? " and space_id = ?2" : "");
    auto stmt = TRY(context(db->prepare(sql), "prepare status probe"));
    TRY(context(stmt.bind(1, queue), "probe statuses"));
    if (space_id) TRY(context(stmt.bind(2, *space_id), "probe statuses"));
    return context(stmt.step(), "probe statuses");
}

Result<std::vector<ConsumableItem>> run_view(DbLock& db, ItemView view, std::optional<std::string_view> space_id) {
    auto statement = TRY(item_view_statement_for(db, view, space_id));
    if (statement.params.empty()) return query_items(db, statement.sql);
    return query_items_with_params(db, statement.sql, statement.params);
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
            sql += filter == QueueFilter::InboxStatus ? "    where i.queue_id = ?1 and i.status = 'inbox'"
                                                      : "    where i.queue_id = ?1 and i.status != 'deleted'";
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
    TRY(require_space(db, space_id));
    return run_view(db, view, space_id);
}

Result<std::vector<ConsumableItem>> list_items_in_store(LocalStore& store, std::string_view view,
                                                        std::optional<std::string_view> space_id) {
    auto db = TRY(store.lock());
    // The space is checked before the view text, so a bad pair reports the space.
    TRY(require_space(db, space_id));
    ItemView parsed = TRY(parse_item_view(view));
    return run_view(db, parsed, space_id);
}

Result<std::optional<ConsumableItem>> next_item_in_store(LocalStore& store, QueueId queue,
                                                         std::optional<std::string_view> after_item_id,
                                                         std::optional<std::string_view> space_id) {
    auto items = TRY(list_items_in_store(store, view_of_queue(queue), space_id));
    auto next = items.begin();
    if (after_item_id) {
        next = std::find_if(items.begin(), items.end(),
                            [&](const ConsumableItem& item) { return item.id == *after_item_id; });
        if (next != items.end()) ++next;
    }
    if (next == items.end()) return std::optional<ConsumableItem>();
    return std::optional<ConsumableItem>(std::move(*next));
}

}  // namespace marlinde
