/*
 * Removes an attachment in two stages: first the database change in one transaction, then the
 * files on disk. The transaction hands the asset's relative path out, because the row that held it
 * no longer exists afterwards. Disk work starts only once the transaction has succeeded, so a
 * rollback leaves row and file both in place. The connection lock is held throughout, including
 * the final read that produces the result.
 */
#include "core/store_facade/items/detach.hpp"

#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/assets/asset_files.hpp"
#include "core/assets/asset_layout.hpp"
#include "core/change_transaction.hpp"
#include "core/journal.hpp"
#include "core/queries.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// An empty optional means the asset does not exist or belongs to another item; an error means the
// query itself failed.
Result<std::optional<std::string>> find_asset_path(DbLock& db, std::string_view item_id, std::string_view asset_id) {
    auto stmt = TRY(db->prepare("select relative_path from item_assets where id = ?1 and item_id = ?2"));
    TRY(stmt.bind_values(asset_id, item_id));
    if (!TRY(stmt.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(stmt.row().text_at(0)));
}

// Refused paths and failed deletions are skipped: the row is already gone and
// the orphan clean-up catches whatever stays.
void remove_asset_files(const std::filesystem::path& data_directory, const std::string& relative_path, bool keep_file,
                        std::string_view item_id, std::string_view asset_id) {
    // keep_file protects only the stored file; the thumbnails below are removed either way.
    if (!keep_file) {
        if (auto file = check_item_asset_relative_path(data_directory, relative_path))
            remove_written_asset_files({*file});
    }
    std::string thumbnails = "cache/assets/items/" + std::string(item_id) + "/" + std::string(asset_id);
    if (auto directory = check_thumbnail_cache_relative_path(data_directory, thumbnails)) {
        // The overload taking an error code reports a failed deletion through it instead of
        // throwing.
        std::error_code ignored;
        std::filesystem::remove_all(*directory, ignored);
    }
}

}  // namespace

Result<ConsumableItem> detach_asset_in_store(LocalStore& store, std::string_view item_id, std::string_view asset_id) {
    std::string now = now_timestamp();
    auto data_directory = TRY(asset_data_directory(store));
    auto db = TRY(store.lock());
    auto detached = run_change_transaction(db, "detach asset", [&]() -> Result<std::string> {
        if (!TRY(find_item_by_id(db, item_id))) return Error("item not found");
        // The path has to be read before the delete. Matching on both ids keeps an asset of one
        // item from being detached through another.
        auto path = TRY(context(find_asset_path(db, item_id, asset_id), "find asset to detach"));
        if (!path) return Error("asset not found on item");
        TRY(context(db->run("delete from item_assets where id = ?1 and item_id = ?2", asset_id, item_id),
                    "delete item asset row"));
        TRY(context(db->run("update items set updated_at = ?1 where id = ?2", std::string_view(now), item_id),
                    "bump item updated_at on detach"));
        nlohmann::json payload = {{"assetId", asset_id}, {"updatedAt", now}};
        TRY(append_op_log_entry(db, "item", item_id, "item.detach_asset", std::move(payload), kPayloadVersion));
        return std::move(*path);
    });
    // A failed transaction returns here, before anything on disk is touched.
    std::string relative_path = TRY(std::move(detached));

    // A journal entry that is still pending may name this file, in which case it has to outlast
    // its row.
    bool pending = TRY(is_pending_sync_asset_path(db, relative_path));
    remove_asset_files(data_directory, relative_path, pending, item_id, asset_id);

    // Read again after the commit, so the result carries the new updated_at and no longer lists
    // the asset.
    auto item = TRY(find_item_by_id(db, item_id));
    if (!item) return Error("item not found after detach");
    return std::move(*item);
}

}  // namespace marlinde
