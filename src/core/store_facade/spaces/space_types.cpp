/*
 * Reads and changes rows of space_types, and records each change in the op log. A change runs the
 * same path each time: take the store lock, open a change transaction, check the stored row, write
 * it, journal a payload, then read the row back as the result. An error from any of those steps
 * leaves the lambda early, so the row change and its journal entry are kept or dropped together.
 * Archiving also writes to spaces, so that the spaces of a type follow its replacement.
 */
#include "core/store_facade/spaces/space_types.hpp"

#include <nlohmann/json.hpp>

#include "core/change_transaction.hpp"
#include "core/ids.hpp"
#include "core/journal.hpp"
#include "core/names.hpp"
#include "core/queries.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// ?4 fills both created_at and updated_at, so a new row starts with equal stamps. Status and
// is_system are literals, which means no caller can create a system type through this statement.
constexpr std::string_view kInsertSpaceTypeSql =
    "insert into space_types (\n"
    "    id, name, sort_order, status, is_system, created_at, updated_at, archived_at\n"
    ") values (?1, ?2, ?3, 'active', 0, ?4, ?4, null)";

// Turns an empty lookup into an error, while a failed query is passed on by TRY. Callers run it
// inside their transaction, so the row they check is the row they then update.
Result<SpaceType> require_space_type(DbLock& db, std::string_view space_type_id) {
    auto type = TRY(find_space_type_by_id(db, space_type_id));
    if (!type) return Error("space type not found");
    return std::move(*type);
}

// Reads within the still open transaction, so the caller gets the values as stored, not a copy put
// together here. The operation only completes the message, as in "space type not found after
// rename".
Result<SpaceType> read_space_type_back(DbLock& db, std::string_view space_type_id, std::string_view operation) {
    auto type = TRY(find_space_type_by_id(db, space_type_id));
    if (!type) return Error("space type not found after " + std::string(operation));
    return std::move(*type);
}

// Fixes the entity type and payload version for the entries written here. It must use the same
// DbLock as the row change, inside the transaction, or a failed insert could not undo that change.
Result<void> journal_space_type(DbLock& db, std::string_view space_type_id, std::string_view op_type,
                                nlohmann::json payload) {
    return append_op_log_entry(db, "space_type", space_type_id, op_type, std::move(payload), kPayloadVersion);
}

}  // namespace

Result<std::vector<SpaceType>> list_space_types_in_store(LocalStore& store, bool include_archived) {
    auto db = TRY(store.lock());
    return load_space_types(db, include_archived);
}

Result<SpaceType> create_space_type_in_store(LocalStore& store, std::string_view name) {
    // Checked before the lock is taken, so a bad name fails without touching the store. The result
    // has two forms: name is stored, normalized_name serves only for the lookup.
    auto validated = TRY(validate_space_type_name(name));
    std::string now = now_timestamp();
    std::string id = make_id("space_type");
    auto db = TRY(store.lock());
    return run_change_transaction(db, "space type create", [&]() -> Result<SpaceType> {
        // Misses some non-ASCII clashes: with "Ärger" stored, "ÄRGER" is looked up as "ärger" but
        // lower() leaves "Ärger". The insert then fails on the unique index with "create space
        // type".
        if (TRY(find_space_type_by_name(db, validated.normalized_name))) return Error("space type name already exists");
        // Read under the lock and in the transaction, so two creates cannot be given the same
        // position.
        std::int64_t sort_order = TRY(next_space_type_sort_order(db));
        TRY(context(db->run(kInsertSpaceTypeSql, std::string_view(id), std::string_view(validated.name), sort_order,
                            std::string_view(now)),
                    "create space type"));
        // nlohmann::json objects keep their keys sorted, so the order of these assignments does
        // not affect the journaled text.
        nlohmann::json payload = nlohmann::json::object();
        payload["createdAt"] = now;
        payload["id"] = id;
        payload["isSystem"] = false;
        payload["name"] = validated.name;
        payload["sortOrder"] = sort_order;
        payload["status"] = "active";
        payload["updatedAt"] = now;
        TRY(journal_space_type(db, id, "space_type.create", std::move(payload)));
        return read_space_type_back(db, id, "create");
    });
}

Result<SpaceType> rename_space_type_in_store(LocalStore& store, std::string_view space_type_id, std::string_view name) {
    auto validated = TRY(validate_space_type_name(name));
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "space type rename", [&]() -> Result<SpaceType> {
        auto type = TRY(require_space_type(db, space_type_id));
        if (type.is_system) return Error("system space type cannot be renamed");
        auto same_name = TRY(find_space_type_by_name(db, validated.normalized_name));
        // A match on the type itself is allowed, so that "Research" can become "RESEARCH".
        if (same_name && same_name->id != type.id) return Error("space type name already exists");
        TRY(context(db->run("update space_types set name = ?1, updated_at = ?2 where id = ?3",
                            std::string_view(validated.name), std::string_view(now), space_type_id),
                    "rename space type"));
        nlohmann::json payload = nlohmann::json::object();
        // The record was read before the update and still holds the old name.
        payload["fromName"] = type.name;
        payload["name"] = validated.name;
        payload["updatedAt"] = now;
        TRY(journal_space_type(db, space_type_id, "space_type.rename", std::move(payload)));
        return read_space_type_back(db, space_type_id, "rename");
    });
}

Result<SpaceType> archive_space_type_in_store(LocalStore& store, std::string_view space_type_id,
                                              std::string_view replacement_space_type_id) {
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "archive space type transaction", [&]() -> Result<SpaceType> {
        auto type = TRY(require_space_type(db, space_type_id));
        if (type.is_system) return Error("system space type cannot be archived");
        // Must come before the replacement is looked up: a repeated archive succeeds whatever
        // replacement is passed, and writes no row or entry.
        if (type.status == SpaceStatus::Archived) return type;  // nothing to do

        auto replacement = TRY(require_space_type(db, replacement_space_type_id));
        // The ids are compared because the type is itself still active here; the status test alone
        // would let it replace itself.
        if (replacement.id == type.id || replacement.status == SpaceStatus::Archived)
            return Error("replacement space type must be active");

        TRY(context(db->run("update spaces set space_type_id = ?1, updated_at = ?2 where space_type_id = ?3",
                            std::string_view(replacement.id), std::string_view(now), space_type_id),
                    "move spaces from archived space type"));
        TRY(context(db->run("update space_types set status = 'archived', archived_at = ?1, updated_at = ?1 "
                            "where id = ?2",
                            std::string_view(now), space_type_id),
                    "archive space type"));
        nlohmann::json payload = nlohmann::json::object();
        payload["archivedAt"] = now;
        // The moved spaces get no entries of their own, so this id is what tells a journal reader
        // where they went.
        payload["replacementSpaceTypeId"] = replacement.id;
        TRY(journal_space_type(db, space_type_id, "space_type.archive", std::move(payload)));
        return read_space_type_back(db, space_type_id, "archive");
    });
}

// The current status is not tested, so restoring an active type still sets updated_at and adds an
// entry.
Result<SpaceType> restore_space_type_in_store(LocalStore& store, std::string_view space_type_id) {
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "space type restore", [&]() -> Result<SpaceType> {
        auto type = TRY(require_space_type(db, space_type_id));
        if (type.is_system) return Error("system space type cannot be restored");
        TRY(context(db->run("update space_types set status = 'active', archived_at = null, updated_at = ?1 "
                            "where id = ?2",
                            std::string_view(now), space_type_id),
                    "restore space type"));
        nlohmann::json payload = nlohmann::json::object();
        payload["restoredAt"] = now;
        TRY(journal_space_type(db, space_type_id, "space_type.restore", std::move(payload)));
        return read_space_type_back(db, space_type_id, "restore");
    });
}

}  // namespace marlinde
