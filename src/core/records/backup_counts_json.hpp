#pragma once
// Reading the counts of a backup archive's manifest.
#include <string_view>
#include <type_traits>

#include "core/error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/backup_counts.hpp"

namespace marlinde {

// One BackupArchiveCounts at the reader's position, as an object or an array of 4.
Result<BackupArchiveCounts> deserialize_backup_archive_counts(json::JsonReader& reader);
Result<BackupArchiveCounts> deserialize_backup_archive_counts(std::string_view text);

const json::RecordSpec<BackupArchiveCounts>& json_record_spec(std::type_identity<BackupArchiveCounts>);

}  // namespace marlinde
