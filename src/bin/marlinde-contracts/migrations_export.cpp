/*
 * Copies the store's migration list into records, computing each checksum with the store's own
 * function, and prints them as JSON through the shared layout.
 */
#include "migrations_export.hpp"

#include "core/store_facade/open/migrations.hpp"
#include "pretty_json.hpp"

namespace marlinde::contracts {

nlohmann::ordered_json to_contract_json(const LocalMigrationEvidence& evidence) {
    // An ordered object writes its members as inserted, so these assignments fix the key order of
    // the export.
    nlohmann::ordered_json object;
    object["version"] = evidence.version;
    object["name"] = evidence.name;
    object["checksum"] = evidence.checksum;
    return object;
}

std::vector<LocalMigrationEvidence> local_migration_evidence() {
    std::vector<LocalMigrationEvidence> evidence;
    for (const auto& migration : local_migrations())
        evidence.push_back({migration.version, migration.name, local_migration_checksum(migration)});
    return evidence;
}

void export_local_migrations(std::ostream& out) { print_contract_json(out, local_migration_evidence()); }

}  // namespace marlinde::contracts
