#pragma once
// The local schema migration list, its checksum rule, the migrations ledger
// (`schema_migrations`) and the rollback snapshot taken before an upgrade.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

struct LocalMigration {
    std::int64_t version = 0;
    std::string name;
    std::string contract_text;  // what the migration guarantees; the checksum's source
    Result<void> (*apply)(DbLock& db) = nullptr;
};

// The build's migration list, in ascending version order.
const std::vector<LocalMigration>& local_migrations();
// The highest version in the list.
std::int64_t current_schema_version();

Result<void> validate_local_migrations(const std::vector<LocalMigration>& migrations);
// SHA-256 (64 lowercase hex digits) of "<version>\n<name>\n<contract text>",
// with CRLF pairs in the contract text folded to LF.
std::string local_migration_checksum(const LocalMigration& migration);

Result<void> ensure_migrations_ledger(DbLock& db, std::int64_t version_at_open);
Result<void> record_local_migration(DbLock& db, std::int64_t version, const std::string& name,
                                    const std::string& checksum);
// Writes and verifies the rollback copy; a copy that fails leaves nothing
// behind and says how much room it needs.
Result<void> snapshot_before_schema_upgrade(DbLock& db, const std::filesystem::path& database_path,
                                            std::int64_t version_at_open);
// Removes what interrupted snapshots of this database left beside it (their
// temporary files and journals), but none whose writer is still at work.
void remove_interrupted_snapshots(const std::filesystem::path& database_path);

}  // namespace marlinde
