#pragma once
// `export-local-migrations`: the local schema migration list with the
// checksum a store records for each entry in its migrations ledger.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace marlinde::contracts {

struct LocalMigrationEvidence {
    std::int64_t version = 0;
    std::string name;
    std::string checksum;

    bool operator==(const LocalMigrationEvidence&) const = default;
};

nlohmann::ordered_json to_contract_json(const LocalMigrationEvidence& evidence);

// One record per entry of the store's migration list, in list order.
std::vector<LocalMigrationEvidence> local_migration_evidence();

void export_local_migrations(std::ostream& out);

}  // namespace marlinde::contracts
