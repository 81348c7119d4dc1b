#pragma once
// One snapshot write on the connection and inside the transaction of its
// caller: the snapshot's own (snapshot.hpp), or that of the changes that
// waited for their files, which hold snapshot items too (waiting_events.hpp).
// Its statements are prepared once; it keeps the records it refused.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/assets/asset_files.hpp"
#include "core/error.hpp"
#include "core/records/sync_records.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/store_facade/sync_apply/record_savepoint.hpp"
#include "core/store_facade/sync_apply/refused_events.hpp"

namespace marlinde {

class SnapshotWriter {
public:
    SnapshotWriter(DbLock& db, PulledAssetFiles* files, RecordCare care)
            : db_(db), files_(files), assets_(db), care_(care) {}

    std::vector<RefusedSyncEvent> refused;
    bool abandoned = false;  // a quick attempt met a record that failed

    // Runs `write` for one record; carefully, a refusal undoes what it wrote
    // and is recorded. A record whose file has not come (ErrorKind::
    // AwaitingFile) wrote nothing and is handed back to wait.
    template <class Write>
    Result<void> record(std::string_view entity_type, std::string_view id, Write write) {
        auto written = apply_record(db_, care_, write);
        if (written || written.error().is(ErrorKind::AwaitingFile) || !is_record_failure(written.error()))
            return written;
        if (care_ == RecordCare::Quick) abandoned = true;
        if (abandoned || !refuses_pulled_record(written.error())) return written;
        return refuse(entity_type, id, written.error().joined());
    }

    Result<void> space_type(const SpaceType& type);
    Result<void> space(const Space& space);
    // Fails with ErrorKind::AwaitingFile, before it writes anything, while
    // the file of an attachment it would add has not come right.
    Result<void> item(const ConsumableItem& item);
    Result<void> refuse(std::string_view entity_type, std::string_view id, std::string reason);

private:
    Result<bool> space_exists(const std::string& id);
    Result<void> remove_assets_not_listed(const ConsumableItem& item);
    Result<void> check_files_came(const ConsumableItem& item);
    Result<void> attachment(const ConsumableItem& item, const ItemAsset& asset);

    DbLock& db_;
    PulledAssetFiles* files_;
    ItemAssetRowWriter assets_;
    std::unordered_map<std::string, bool> known_spaces_;
    RecordCare care_;
};

}  // namespace marlinde
