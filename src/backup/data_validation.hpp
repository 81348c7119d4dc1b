#pragma once
// The rules a backup's data document must meet before it is imported or
// written: unique identifiers, resolvable references, one active General
// space, and attachment records naming safe files of the right kind and size.
#include <string_view>
#include <unordered_set>

#include "backup/archive_documents.hpp"
#include "core/error.hpp"

namespace marlinde::backup {

inline constexpr std::int64_t kMaxBackupAssetBytes = 26'214'400;  // 25 MiB

// The first broken rule's error, in the fixed order of the rules.
Result<void> validate_backup_data(const BackupArchiveData& data);
// One attachment record of `item`.
Result<void> validate_backup_asset_record(const ConsumableItem& item, const ItemAsset& asset);
// The seven system space types, which a space may name without the backup listing them.
const std::unordered_set<std::string_view>& system_space_type_ids();

}  // namespace marlinde::backup
