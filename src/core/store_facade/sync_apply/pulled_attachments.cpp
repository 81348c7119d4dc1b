/*
 * Two checks made for a pulled attachment, one against the stored rows and one against its file.
 * Both only look and write nothing; the error kind tells the caller whether the change can wait
 * for its file or is to be refused.
 */
#include "core/store_facade/sync_apply/pulled_attachments.hpp"

#include <fmt/format.h>

#include "core/row_mapping.hpp"

namespace marlinde {

Result<bool> is_already_attached(DbLock& db, const ItemAsset& asset) {
    auto stmt = TRY(db->prepare_cached(
        "select id, item_id, kind, capture_mode, mime_type, filename, relative_path, size_bytes, sha256, width, "
        "height, created_at from item_assets where id = ?1 or relative_path = ?2"));
    TRY(stmt.bind_in_place(1, asset.id));
    TRY(stmt.bind_in_place(2, asset.relative_path));
    bool same = false;
    // Id and path can match two different rows, so the loop compares each one; a single row that
    // differs refuses the attachment even after an equal one. No row at all gives false.
    while (TRY(stmt.step())) {
        auto held = TRY(map_item_asset_row(stmt.row()));
        if (held != asset)
            return Error(fmt::format("attachment {} is held by item {}", asset.id, held.item_id),
                         ErrorKind::BadSyncEvent);
        same = true;
    }
    return same;
}

Result<bool> needs_placing(PulledAssetFiles& files, const ItemAsset& asset) {
    switch (TRY(files.availability(asset))) {
        case PulledAssetFiles::Availability::InPlace: return false;
        case PulledAssetFiles::Availability::Staged: return true;
        case PulledAssetFiles::Availability::Unavailable:
            return Error(files.unavailable_reason(asset).value_or(
                             fmt::format("sync asset {} is missing from remote storage", asset.id)),
                         ErrorKind::AwaitingFile);
        case PulledAssetFiles::Availability::Mismatched:
            return Error(
                fmt::format("the server sent bytes for sync asset {} that do not match its checksum", asset.id),
                ErrorKind::AwaitingFile);
        // Leaves the switch for the refusal below: waiting for a download would not free the
        // place.
        case PulledAssetFiles::Availability::Occupied: break;
    }
    return Error(fmt::format("another file stands at the place of attachment {}", asset.id), ErrorKind::BadSyncEvent);
}

}  // namespace marlinde
