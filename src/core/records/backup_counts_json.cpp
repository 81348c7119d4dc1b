/*
 * Reads the tallies of a backup archive from JSON, either through a reader the caller supplies or
 * from a complete text. Both overloads delegate to the generic JSON functions, and the record spec
 * ties each JSON key to its member.
 */
#include "core/records/backup_counts_json.hpp"

namespace marlinde {

Result<BackupArchiveCounts> deserialize_backup_archive_counts(json::JsonReader& reader) {
    return json::read<BackupArchiveCounts>(reader);
}

Result<BackupArchiveCounts> deserialize_backup_archive_counts(std::string_view text) {
    return json::read_text<BackupArchiveCounts>(text);
}

// The function-local static is built once, on the first call, so the returned reference stays
// valid for later readers. Keys are matched to members by pointer, not by position.
const json::RecordSpec<BackupArchiveCounts>& json_record_spec(std::type_identity<BackupArchiveCounts>) {
    using C = BackupArchiveCounts;
    static const json::RecordSpec<C> spec{"BackupArchiveCounts",
                                          {
                                              json::field("spaces", &C::spaces),
                                              json::field("archivedSpaces", &C::archived_spaces),
                                              json::field("items", &C::items),
                                              json::field("deletedItems", &C::deleted_items),
                                          }};
    return spec;
}

}  // namespace marlinde
