#pragma once
// The record that a backup import keeps while the database holds the
// archive's rows and the attachment folder may not hold its files yet: a
// small file beside the database naming the import's staging directory, and
// the same id in the database, written by the replacing transaction itself.
// While both exist the swap is not finished; the intent file without the id
// means the replacement never committed (or was rolled back since).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

struct BackupImportIntent {
    std::string id;
    // The staging directory's name, directly inside the data directory.
    std::string staging;
};

// The three folders of the attachment swap.
struct AssetSwapPaths {
    std::filesystem::path live;    // "{data}/assets/items"
    std::filesystem::path staged;  // "{data}/{staging}/assets/items": the archive's files
    std::filesystem::path parked;  // "{data}/{staging}/previous-assets-items": the profile's files, moved aside
    std::filesystem::path staging_directory;
};
AssetSwapPaths asset_swap_paths(const std::filesystem::path& data_directory, std::string_view staging);

// The sync_state key under which the replacement stores the intent's id.
inline constexpr std::string_view kImportIntentKey = "backup_import_intent";

// "{database file}.import-intent".
std::filesystem::path import_intent_path(const std::filesystem::path& database_path);
// Written whole or not at all (a temporary file renamed into place), and
// synced to disk before the call returns.
Result<void> write_import_intent(const std::filesystem::path& database_path, const BackupImportIntent& intent);
// None when no intent file exists. A file that is not one of ours (not JSON,
// or a staging name that is not a plain name of an import's staging
// directory) fails: nothing it names is touched.
Result<std::optional<BackupImportIntent>> read_import_intent(const std::filesystem::path& database_path);
Result<void> remove_import_intent(const std::filesystem::path& database_path);

// The id the database holds, if any; and its removal (one transaction).
Result<std::optional<std::string>> load_import_intent_id(LocalStore& store);
Result<void> clear_import_intent_id(LocalStore& store);

}  // namespace marlinde
