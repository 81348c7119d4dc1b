/*
 * Reads and changes rows of spaces, pairing each change with an op log entry in one transaction.
 * Stamps, ids and name checks are prepared before the store lock is taken; whatever depends on
 * stored rows is checked under it, inside the transaction. After the checks come the write, the
 * journal entry and a read of the stored row, which becomes the result. The type of a space is
 * checked when it is assigned, on create and on a type change, and not on rename, archive or
 * restore.
 */
#include "core/store_facade/spaces/spaces.hpp"

#include <nlohmann/json.hpp>

#include "core/change_transaction.hpp"
#include "core/ids.hpp"
#include "core/journal.hpp"
#include "core/names.hpp"
#include "core/queries.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// Stores normalized_name beside the name, so clashes are found by comparing full Unicode lower
// case and do not depend on SQLite's lower(). ?5 gives created_at and updated_at the same value.
constexpr std::string_view kInsertSpaceSql =
    "insert into spaces (\n"
    "    id, name, normalized_name, space_type_id, status, is_system, created_at, updated_at, archived_at\n"
    ") values (?1, ?2, ?3, ?4, 'active', 0, ?5, ?5, null)";

// Callers rely on this to refuse unknown ids before they write: an update whose where clause
// matches no row is not an error in SQL.
Result<Space> require_space(DbLock& db, std::string_view space_id) {
    auto space = TRY(find_space_by_id(db, space_id));
    if (!space) return Error("space not found");
    return std::move(*space);
}

// An existing, active space type.
Result<void> require_active_space_type(DbLock& db, std::string_view space_type_id) {
    // Unknown and archived types give different messages. The check belongs in the same
    // transaction as the write that uses the type, so the type cannot be archived between the two
    // by another holder of the lock.
    auto type = TRY(find_space_type_by_id(db, space_type_id));
    if (!type) return Error("space type not found");
    if (type->status == SpaceStatus::Archived) return Error("space type is archived");
    return ok();
}

// Reads before the transaction ends, so the result includes this change. A missing row becomes an
// error, which ends the transaction as a failed one.
Result<Space> read_space_back(DbLock& db, std::string_view space_id, std::string_view operation) {
    auto space = TRY(find_space_by_id(db, space_id));
    if (!space) return Error("space not found after " + std::string(operation));
    return std::move(*space);
}

// Runs as the last write of each change. Its error has to be returned by the caller through TRY,
// or the row would change with no entry to show for it.
Result<void> journal_space(DbLock& db, std::string_view space_id, std::string_view op_type, nlohmann::json payload) {
    return append_op_log_entry(db, "space", space_id, op_type, std::move(payload), kPayloadVersion);
}

}  // namespace

Result<std::vector<Space>> list_spaces_in_store(LocalStore& store, bool include_archived) {
    auto db = TRY(store.lock());
    return load_spaces(db, include_archived);
}

Result<Space> create_space_in_store(LocalStore& store, std::string_view name, std::string_view space_type_id) {
    auto validated = TRY(validate_space_name(name));
    std::string now = now_timestamp();
    std::string id = make_id("space");
    auto db = TRY(store.lock());
    return run_change_transaction(db, "space create", [&]() -> Result<Space> {
        // Tested before the name, so a request with both a bad type and a taken name reports the
        // type.
        TRY(require_active_space_type(db, space_type_id));
        // Also finds archived spaces: an archived "Work" still blocks "work".
        if (TRY(find_space_by_normalized_name(db, validated.normalized_name)))
            return Error("space name already exists");
        TRY(context(db->run(kInsertSpaceSql, std::string_view(id), std::string_view(validated.name),
                            std::string_view(validated.normalized_name), space_type_id, std::string_view(now)),
                    "create space"));
        // The payload is built from the values passed to the insert, not from the stored row. The
        // literals for status and isSystem repeat those in kInsertSpaceSql and have to stay in
        // step with them.
        nlohmann::json payload = nlohmann::json::object();
        payload["createdAt"] = now;
        payload["id"] = id;
        payload["isSystem"] = false;
        payload["name"] = validated.name;
        payload["spaceTypeId"] = std::string(space_type_id);
        payload["status"] = "active";
        payload["updatedAt"] = now;
        TRY(journal_space(db, id, "space.create", std::move(payload)));
        return read_space_back(db, id, "create");
    });
}

Result<Space> rename_space_in_store(LocalStore& store, std::string_view space_id, std::string_view name) {
    auto validated = TRY(validate_space_name(name));
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "space rename", [&]() -> Result<Space> {
        auto space = TRY(require_space(db, space_id));
        if (space.is_system) return Error("system space cannot be renamed");
        auto same_name = TRY(find_space_by_normalized_name(db, validated.normalized_name));
        // The space may match itself, which lets "Work" be renamed to "WORK" although both
        // normalize to "work".
        if (same_name && same_name->id != space.id) return Error("space name already exists");
        // Both name columns change together; a stale normalized_name would keep the old name taken
        // and leave the new one free for another space.
        TRY(context(db->run("update spaces set name = ?1, normalized_name = ?2, updated_at = ?3 where id = ?4",
                            std::string_view(validated.name), std::string_view(validated.normalized_name),
                            std::string_view(now), space_id),
                    "rename space"));
        nlohmann::json payload = nlohmann::json::object();
        // Comes from the record read before the update, so it is the old name.
        payload["fromName"] = space.name;
        payload["name"] = validated.name;
        payload["updatedAt"] = now;
        TRY(journal_space(db, space_id, "space.rename", std::move(payload)));
        return read_space_back(db, space_id, "rename");
    });
}

// Has no shortcut for a space that is already archived, unlike archiving a type: a repeat sets a
// new archived_at and adds another entry.
Result<Space> archive_space_in_store(LocalStore& store, std::string_view space_id) {
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "space archive", [&]() -> Result<Space> {
        auto space = TRY(require_space(db, space_id));
        if (space.is_system) return Error("system space cannot be archived");
        TRY(context(db->run("update spaces set status = 'archived', archived_at = ?1, updated_at = ?1 "
                            "where id = ?2",
                            std::string_view(now), space_id),
                    "archive space"));
        nlohmann::json payload = nlohmann::json::object();
        payload["archivedAt"] = now;
        TRY(journal_space(db, space_id, "space.archive", std::move(payload)));
        return read_space_back(db, space_id, "archive");
    });
}

Result<Space> restore_space_in_store(LocalStore& store, std::string_view space_id) {
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "space restore", [&]() -> Result<Space> {
        // Only existence matters here, so the record is dropped. System spaces and active ones
        // pass, and an active one still gets a new updated_at and an entry.
        TRY(require_space(db, space_id));
        TRY(context(db->run("update spaces set status = 'active', archived_at = null, updated_at = ?1 "
                            "where id = ?2",
                            std::string_view(now), space_id),
                    "restore space"));
        nlohmann::json payload = nlohmann::json::object();
        payload["restoredAt"] = now;
        TRY(journal_space(db, space_id, "space.restore", std::move(payload)));
        return read_space_back(db, space_id, "restore");
    });
}

Result<Space> update_space_type_in_store(LocalStore& store, std::string_view space_id, std::string_view space_type_id) {
    std::string now = now_timestamp();
    auto db = TRY(store.lock());
    return run_change_transaction(db, "space type update", [&]() -> Result<Space> {
        auto space = TRY(require_space(db, space_id));
        // This concerns the space, not the target: a system type is a valid new type for an
        // ordinary space.
        if (space.is_system) return Error("system space type cannot be changed");
        // The space's own status is not tested, so an archived space can change type as well.
        TRY(require_active_space_type(db, space_type_id));
        TRY(context(db->run("update spaces set space_type_id = ?1, updated_at = ?2 where id = ?3", space_type_id,
                            std::string_view(now), space_id),
                    "update space type"));
        nlohmann::json payload = nlohmann::json::object();
        // The record predates the update and so still names the type being left.
        payload["fromSpaceTypeId"] = space.space_type_id;
        payload["spaceTypeId"] = std::string(space_type_id);
        payload["updatedAt"] = now;
        TRY(journal_space(db, space_id, "space.update_type", std::move(payload)));
        return read_space_back(db, space_id, "type update");
    });
}

}  // namespace marlinde
