/*
 * Reads the space types, spaces and items under one store lock and one read transaction, then adds
 * the time and the payload version.
 */
#include "core/store_facade/backup/sync_snapshot.hpp"

#include <string>

#include "core/queries.hpp"
#include "core/row_mapping.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/timestamps.hpp"

namespace marlinde {

Result<SyncSnapshot> export_store_snapshot(LocalStore& store) {
    auto db = TRY(store.lock());
    auto read = TRY(sql::Transaction::begin(*db));
    SyncSnapshot snapshot;
    snapshot.space_types = TRY(load_space_types(db, true));
    snapshot.spaces = TRY(load_spaces(db, true));
    // The id breaks ties between items created at the same time, so the same rows come out in the
    // same order.
    snapshot.items = TRY(query_items(db, std::string(ITEM_SELECT_SQL) + " order by i.created_at asc, i.id asc"));
    read.rollback();  // read only: nothing to keep
    snapshot.created_at = now_timestamp();
    snapshot.payload_version = kPayloadVersion;
    return snapshot;
}

}  // namespace marlinde
