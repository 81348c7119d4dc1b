#pragma once
// The names this program gives what it writes under assets/items/ and
// cache/assets/items/, so that the clean-ups touch nothing else: a folder of
// the data directory may hold other programs' files of the same names; and
// the names of its files beside a database, which tell no other database.
#include <string_view>

namespace marlinde {

// "<kind>_" followed by lowercase hexadecimal digits and hyphens, the forms
// of our identifiers ("item_", "asset_" and a UUID).
bool is_own_id(std::string_view kind, std::string_view text);
// An asset file: its asset id, alone or with "." and an extension of ASCII
// lowercase letters and digits; or the temporary name of one being written
// (".<name>.<uuid>.tmp"), or of a download by an earlier version
// (".marlinde-asset-XXXXXX.tmp"), which a killed pass may have left.
bool is_own_asset_file_name(std::string_view name);
// A thumbnail ("thumb_v1_320_<hex digest>.png" or ".jpg") or its temporary name.
bool is_own_thumbnail_file_name(std::string_view name);

// Beside the database file: "{database file}" + this names the record of a
// backup import whose attachment swap has not finished.
inline constexpr std::string_view kImportIntentSuffix = ".import-intent";

// A file this program writes beside the database file `database_name`: the
// database's -wal, -shm and -journal, its asset lock, an import's intent
// file (and its temporary), a schema migration's rollback snapshot (and its
// temporary), and a backup import's rollback snapshot
// ("marlinde.rollback-{%Y%m%d}-{%H%M%S}-{uuid}.sqlite"), the snapshots with
// the -wal, -shm and -journal that SQLite may leave beside them.
bool is_own_database_companion(std::string_view database_name, std::string_view name);

}  // namespace marlinde
