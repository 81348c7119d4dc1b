/*
 * Stores each non-empty page of pulled events as one row, a sequence range plus a JSON list of
 * pairs, and answers lookups from those rows. A lookup is first tested against the range that
 * load() took, and only a sequence inside it costs a query. record() writes the table and no
 * object, so a ReadPages loaded earlier keeps its old range until load() runs again.
 */
#include "core/store_facade/sync_apply/read_pages.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json/json_text.hpp"

namespace marlinde {

Result<ReadPages> ReadPages::load(DbLock& db) {
    auto read = [&]() -> Result<ReadPages> {
        auto stmt = TRY(db->prepare_cached("select min(low_seq), max(high_seq) from sync_read_pages"));
        // An aggregate without group by yields one row even for an empty table, with nulls, so
        // low_ and high_ are set together or not at all.
        TRY(stmt.step());
        ReadPages pages;
        if (!stmt.row().is_null_at(0)) {
            pages.low_ = TRY(stmt.row().integer_at(0));
            pages.high_ = TRY(stmt.row().integer_at(1));
        }
        return pages;
    };
    return context(read(), "read the pages of sync events read");
}

Result<bool> ReadPages::was_read(DbLock& db, std::int64_t seq, std::string_view client_op_id) const {
    // With 101 to 150 kept, 100 counts as read, 151 does not, and 120 does only under its own op
    // id. With nothing kept, everything counts as read.
    if (!low_ || seq < *low_) return true;
    return holds(db, seq, client_op_id);
}

Result<bool> ReadPages::holds(DbLock& db, std::int64_t seq, std::string_view client_op_id) const {
    if (!low_ || seq < *low_ || seq > *high_) return false;
    auto look = [&]() -> Result<bool> {
        auto stmt =
            TRY(db->prepare_cached("select events from sync_read_pages where low_seq <= ?1 and high_seq >= ?1"));
        TRY(stmt.bind(1, seq));
        while (TRY(stmt.step())) {
            // Written by this program alone.
            auto events = nlohmann::json::parse(TRY(stmt.row().text_view_at(0)), nullptr, false);
            // The parser is told not to throw; broken text gives a non-array and is skipped.
            if (!events.is_array()) continue;
            for (const auto& event : events)
                if (event.is_array() && event.size() == 2 && event[0] == seq)
                    return event[1].is_string() && event[1].get_ref<const std::string&>() == client_op_id;
        }
        return false;
    };
    return context(look(), "look up a sync event read before");
}

Result<void> ReadPages::record(DbLock& db, std::span<const std::pair<std::int64_t, std::string_view>> events) {
    if (events.empty()) return ok();
    std::int64_t low = events.front().first;
    std::int64_t high = low;
    std::string text = "[";
    for (const auto& [seq, op_id] : events) {
        low = std::min(low, seq);
        high = std::max(high, seq);
        if (text.size() > 1) text += ',';
        text += '[';
        json::append_json_integer(text, seq);
        text += ',';
        json::append_json_string(text, op_id);
        text += ']';
    }
    text += ']';
    auto write = [&]() -> Result<void> {
        auto insert = TRY(db->prepare_cached(
            "insert into sync_read_pages (low_seq, high_seq, event_count, events) values (?1, ?2, ?3, ?4)"));
        TRY(insert.bind_values(low, high, static_cast<std::int64_t>(events.size()), std::string_view(text)));
        TRY(insert.run());
        // The newest page stays whatever its size.
        auto trim = TRY(db->prepare_cached(
            "delete from sync_read_pages where id < ?1 and id in (select id from (select id, sum(event_count) over "
            "(order by id desc) as total from sync_read_pages) where total > ?2)"));
        // Totals run from the newest page back: three pages of 900 give 900, 1800 and 2700, so the
        // third goes. The id test spares a newest page of 2500, whose own total is already over
        // the limit.
        TRY(trim.bind_values(db->last_insert_rowid(), kKeptReadEvents));
        return trim.run();
    };
    return context(write(), "record the sync events read");
}

}  // namespace marlinde
