#pragma once
// The whole content of a profile as one sync snapshot: every space type,
// space and item (archived and deleted ones included), each item with its
// attachment records, read under one hold of the store lock.
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"

namespace marlinde {

// Payload version 6; `createdAt` is read after the lists. The three reads run
// in one read transaction, so writes of other connections in between cannot
// make the lists disagree. Items whose space row is missing are left out.
Result<SyncSnapshot> export_store_snapshot(LocalStore& store);

}  // namespace marlinde
