#pragma once
// The store operations of backups: online-backup copies of the live database
// (an export's snapshot, an import's rollback snapshot), the export's lists
// read from such a copy, the replacement of a profile's data by a backup's in
// one transaction, and the copy of a snapshot back over the live database.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"
#include "core/store.hpp"

namespace marlinde {

// Every space type, space and item (with its attachment records) of a
// database, in the orders of the sync snapshot. As there, an item whose space
// row is missing is not read.
struct BackupDataSnapshot {
    std::vector<SpaceType> space_types;
    std::vector<Space> spaces;
    std::vector<ConsumableItem> items;
};

// Creates the target's directory, deletes a file at the target, then copies
// the live database into it (100 pages per step) under the store's lock.
Result<void> snapshot_sqlite_database(LocalStore& store, const std::filesystem::path& target);
// The snapshot, then the lists read from the copy without touching the live database.
Result<BackupDataSnapshot> snapshot_backup_data(LocalStore& store, const std::filesystem::path& target);
// Empties journal, sync state and history, attachment records, items, spaces
// and the custom space types, inserts the given records, and leaves Cloud
// Sync signed out and paused, in one transaction. The lists must have passed
// the backup data checks. A non-empty `import_intent_id` is stored with them
// (kImportIntentKey), so that the database itself tells whether it holds
// the archive's rows.
Result<void> replace_local_data_from_backup(LocalStore& store, const std::vector<SpaceType>& space_types,
                                            const std::vector<Space>& spaces, const std::vector<ConsumableItem>& items,
                                            std::string_view import_intent_id = {});
// Copies `source` back over the live database; a busy step is retried twice
// after 100 ms.
Result<void> restore_sqlite_database(LocalStore& store, const std::filesystem::path& source);

}  // namespace marlinde
