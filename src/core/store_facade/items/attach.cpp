#include "core/store_facade/items/attach.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "core/assets/asset_files.hpp"
#include "core/assets/asset_layout.hpp"
#include "core/assets/draft_checks.hpp"
#include "core/change_transaction.hpp"
#include "core/journal.hpp"
#include "core/queries.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/store_facade/items/asset_change_guard.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

Result<void> bump_updated_at(DbLock& db, std::string_view item_id, std::string_view now) {
    auto stmt = TRY(db->prepare("update items set updated_at = ?1 where id = ?2"));
    TRY(stmt.bind_values(now, item_id));
    return stmt.run();
}

}  // namespace

Result<ConsumableItem> attach_assets_in_store(LocalStore& store, std::string_view item_id,
                                              const std::vector<DecodedCaptureAssetDraft>& drafts) {
    if (drafts.empty()) return Error("no assets to attach");
    std::string now = now_timestamp();
    auto data_directory = TRY(asset_data_directory(store));
    // Held from the first file write to the commit, so a clean-up in another
    // store handle never takes the new files for orphans; taken before the
    // connection lock, in the same order as the clean-up.
    auto guard = TRY(acquire_asset_change_guard(store));
    auto db = TRY(store.lock());
    std::vector<std::filesystem::path> written;
    auto attached = run_change_transaction(db, "attach assets", [&]() -> Result<ConsumableItem> {
        if (!TRY(find_item_by_id(db, item_id))) return Error("item not found");
        auto records = TRY(prepare_capture_assets(item_id, drafts, now));
        written = TRY(write_capture_asset_files(data_directory, records, drafts));
        TRY(insert_item_asset_row(db, records));
        TRY(context(bump_updated_at(db, item_id, now), "bump item updated_at on attach"));
        nlohmann::json payload = {{"assets", item_assets_to_json_value(records)}, {"updatedAt", now}};
        TRY(append_op_log_entry(db, "item", item_id, "item.attach_assets", std::move(payload), kPayloadVersion));
        auto item = TRY(find_item_by_id(db, item_id));
        if (!item) return Error("item not found after attach");
        return std::move(*item);
    });
    // Rolled back (body or commit): nothing names the files.
    if (!attached) remove_written_asset_files(written);
    return attached;
}

}  // namespace marlinde
