#pragma once
// One printer per kind of command result; each writes one compact JSON line
// on standard output. Records keep their own member order, free-form values
// their keys in ascending byte order.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/summary.hpp"
#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"
#include "core/records/sync_records.hpp"

namespace marlinde::cli {

Result<void> print_item(const ConsumableItem& item);
Result<void> print_item_list(const std::vector<ConsumableItem>& items);
Result<void> print_space(const Space& space);
Result<void> print_space_list(const std::vector<Space>& spaces);
Result<void> print_space_type_list(const std::vector<SpaceType>& space_types);
Result<void> print_sync_status(const SyncStatus& status);
Result<void> print_value(const nlohmann::json& value);
Result<void> print_backup_archive_summary(const backup::BackupArchiveSummary& summary);
Result<void> print_backup_export_result(const backup::BackupExportResult& result);
Result<void> print_backup_import_result(const backup::BackupImportResult& result);

// A path as output text; one that is not valid UTF-8 cannot be written and
// fails with "path contains invalid UTF-8 characters".
Result<std::string> path_text(const std::filesystem::path& path);

}  // namespace marlinde::cli
