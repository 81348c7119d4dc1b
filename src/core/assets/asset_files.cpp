/*
 * Installs attachment files on disk and writes their database rows, as separate steps that the
 * caller joins. write_capture_asset_files puts each file in place through a temporary sibling and
 * returns the paths, which remove_written_asset_files can take back if the rows then fail. Rows go
 * through ItemAssetRowWriter, which reuses one prepared statement.
 */
#include "core/assets/asset_files.hpp"

#include "core/assets/asset_layout.hpp"
#include "core/assets/file_io.hpp"
#include "core/assets/path_components.hpp"
#include "core/private_files.hpp"

namespace marlinde {
namespace {

// Only a clash on id turns into an update; a clash on another unique column, such as a
// relative_path held by a different asset, still fails. The placeholders follow the column list,
// and bind_values in insert_one must keep that order.
constexpr std::string_view kInsertItemAssetSql = R"(
        insert into item_assets (
            id, item_id, kind, capture_mode, mime_type, filename,
            relative_path, size_bytes, sha256, width, height, created_at
        )
        values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)
        on conflict(id) do update set
            item_id = excluded.item_id,
            kind = excluded.kind,
            capture_mode = excluded.capture_mode,
            mime_type = excluded.mime_type,
            filename = excluded.filename,
            relative_path = excluded.relative_path,
            size_bytes = excluded.size_bytes,
            sha256 = excluded.sha256,
            width = excluded.width,
            height = excluded.height,
            created_at = excluded.created_at
        )";

Result<void> insert_one(DbLock& db, std::optional<sql::Stmt>& stmt, const ItemAsset& asset) {
    if (stmt) {
        // A statement that has run must be reset before it takes new values.
        stmt->reset();
    } else {
        // If preparing fails, stmt stays empty and the next call prepares again.
        stmt = TRY(db->prepare(kInsertItemAssetSql));
    }
    TRY(stmt->bind_values(std::string_view(asset.id), std::string_view(asset.item_id), std::string_view(asset.kind),
                          to_text(asset.capture_mode), std::string_view(asset.mime_type),
                          std::string_view(asset.filename), std::string_view(asset.relative_path), asset.size_bytes,
                          std::string_view(asset.sha256), asset.width, asset.height,
                          std::string_view(asset.created_at)));
    return stmt->run();
}

}  // namespace

Result<std::vector<std::filesystem::path>> write_capture_asset_files(
    const std::filesystem::path& data_directory, const std::vector<ItemAsset>& records,
    const std::vector<DecodedCaptureAssetDraft>& drafts) {
    // Compared before anything touches the disk, since the loop indexes drafts by the record's
    // position.
    if (records.size() != drafts.size()) return Error("capture asset metadata does not match asset bytes");
    std::vector<std::filesystem::path> written;
    written.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Checked record by record, so a bad path in the second record is found when the first
        // file is already installed.
        auto final_path = TRY(check_item_asset_relative_path(data_directory, records[i].relative_path));
        if (auto parent = posix_parent(final_path); parent && !parent->empty())
            TRY(context(create_private_directories(*parent),
                        [&] { return "create asset directory " + parent->string(); }));
        // A sibling lies in the same directory as the target, so the rename does not cross file
        // systems.
        auto temp_path = temporary_sibling(final_path, "capture-asset");
        if (auto done = write_private_file(temp_path, drafts[i].bytes); !done) {
            // A failed write can leave a partial file behind.
            remove_file_quietly(temp_path);
            return Error("write capture asset temp " + temp_path.string(), std::move(done).error());
        }
        if (auto done = rename_replacing(temp_path, final_path); !done) {
            remove_file_quietly(temp_path);
            return Error("install capture asset from " + temp_path.string() + " to " + final_path.string(),
                         std::move(done).error());
        }
        // Moved last, because the rename and its error text still need the path.
        written.push_back(std::move(final_path));
    }
    return written;
}

void remove_written_asset_files(const std::vector<std::filesystem::path>& paths) {
    for (const auto& path : paths) remove_file_quietly(path);
}

// The writer lives for this call only, so each call with records prepares the statement anew; an
// empty list prepares nothing.
Result<void> insert_item_asset_row(DbLock& db, const std::vector<ItemAsset>& records) {
    return ItemAssetRowWriter(db).insert(records);
}

// Stops at the first record that fails. Rows inserted before it remain in the caller's
// transaction, which has to be rolled back to undo them.
Result<void> ItemAssetRowWriter::insert(const std::vector<ItemAsset>& records) {
    for (const auto& asset : records)
        TRY(context(insert_one(db_, stmt_, asset), [&] { return "insert item asset " + asset.id; }));
    return ok();
}

}  // namespace marlinde
