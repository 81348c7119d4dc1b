#pragma once
// Putting the files and rows of new attachments in place, and taking files
// away again after a failure.
#include <filesystem>
#include <optional>
#include <vector>

#include "core/assets/decoded_draft.hpp"
#include "core/error.hpp"
#include "core/records/item_asset.hpp"
#include "core/store.hpp"

namespace marlinde {

// Writes record i's file from draft i (temporary file, then one rename) and
// returns the installed paths in record order. Files installed before a
// failure stay and are not reported; the orphan clean-up removes them.
// Callers hold the asset write guard (asset_write_guard.hpp) from this call
// until their rows are committed or these files are removed.
Result<std::vector<std::filesystem::path>> write_capture_asset_files(
    const std::filesystem::path& data_directory, const std::vector<ItemAsset>& records,
    const std::vector<DecodedCaptureAssetDraft>& drafts);
// Deletes each file; failures are skipped silently. Directories stay.
void remove_written_asset_files(const std::vector<std::filesystem::path>& paths);
// Inserts each record's row, overwriting a row of the same id; runs inside the
// caller's transaction.
Result<void> insert_item_asset_row(DbLock& db, const std::vector<ItemAsset>& records);

// The same inserts through one statement prepared at the first row, for a
// caller that writes the rows of many items in one transaction (preparing the
// statement costs more than running it).
class ItemAssetRowWriter {
public:
    explicit ItemAssetRowWriter(DbLock& db) : db_(db) {}
    Result<void> insert(const std::vector<ItemAsset>& records);

private:
    DbLock& db_;
    std::optional<sql::Stmt> stmt_;
};

}  // namespace marlinde
