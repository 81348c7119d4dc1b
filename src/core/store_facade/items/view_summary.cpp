/*
 * Counts the rows of each item view and reads the first inbox rows inside one read transaction.
 * Each view's statement is built once and wrapped for counting; the inbox then reuses the same
 * text and parameters with a limit appended, so count and rows cannot follow different filters.
 */
#include "core/store_facade/items/view_summary.hpp"

#include <string>

#include "core/change_transaction.hpp"
#include "core/queries.hpp"
#include "core/store_facade/items/query.hpp"

namespace marlinde {

namespace {

// The number of rows the view's statement yields, from the same statement.
Result<std::size_t> count_view(DbLock& db, const ItemStatement& statement) {
    // The view's statement goes in whole as a subquery, so its own parameters bind unchanged.
    auto stmt = TRY(context(db->prepare_cached("select count(*) from (" + statement.sql + ")"), "prepare item count"));
    TRY(context(stmt.bind_all(statement.params), "count items"));
    if (!TRY(context(stmt.step(), "count items"))) return Error("count items: no row");
    return static_cast<std::size_t>(TRY(context(stmt.row().integer_at(0), "count items")));
}

}  // namespace

Result<ItemViewSummary> item_view_summary_in_store(LocalStore& store, std::size_t first_items) {
    auto db = TRY(store.lock());
    return run_read_transaction(db, "item list read", [&]() -> Result<ItemViewSummary> {
        ItemViewSummary summary;
        for (ItemView view : {ItemView::Inbox, ItemView::Questions, ItemView::Starred, ItemView::Trash}) {
            const ItemStatement statement = TRY(item_view_statement_for(db, view, std::nullopt));
            summary.counts[static_cast<std::size_t>(view)] = TRY(count_view(db, statement));
            // With first_items at 0 the inbox is still counted, but first_inbox_items stays empty.
            if (view != ItemView::Inbox || first_items == 0) continue;
            summary.first_inbox_items = TRY(query_items_with_params(
                db, statement.sql + "\n    limit " + std::to_string(first_items), statement.params));
        }
        return summary;
    });
}

}  // namespace marlinde
