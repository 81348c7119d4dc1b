// Pulled space and space type events. They are not subject to the conflict
// rule; renames and type changes keep the replaced value in the history.
#include "core/queries.hpp"
#include "core/records/space.hpp"
#include "core/store_facade/sync_apply/event_operations.hpp"
#include "core/store_facade/sync_apply/history.hpp"
#include "core/store_facade/sync_apply/name_clash.hpp"
#include "core/store_facade/sync_apply/payload_fields.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

std::string normalized_space_name(std::string_view name) { return to_lower_full(trim_white_space(name)); }

}  // namespace

Result<void> upsert_space_type_from_payload(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    auto name = TRY(required_text(payload, "name"));
    auto sort_order = integer(payload, "sortOrder");
    if (!sort_order) sort_order = TRY(next_space_type_sort_order(db));
    bool is_system = flag(payload, "isSystem");
    auto status = text_or(payload, "status", "active");
    auto created_at = text_or(payload, "createdAt", event.client_created_at);
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    // An existing row stays as it is (the insert does nothing), name and all.
    if (!TRY(find_space_type_by_id(db, event.entity_id)))
        name = TRY(settle_space_type_name(db, event.entity_id, is_system, name));
    auto insert = [&]() -> Result<void> {
        TRY(deserialize_space_status(status));
        return db->run(
            "insert into space_types (id, name, sort_order, status, is_system, created_at, "
            "updated_at, archived_at)\nvalues (?1, ?2, ?3, ?4, ?5, ?6, ?7, null)\n"
            "on conflict(id) do nothing",
            std::string_view(event.entity_id), std::string_view(name), *sort_order, std::string_view(status),
            std::int64_t{is_system ? 1 : 0}, std::string_view(created_at), std::string_view(updated_at));
    };
    return context(insert(), "apply space type create");
}

Result<void> apply_space_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    auto name = TRY(required_text(payload, "name"));
    auto space_type_id = TRY(space_type_id_or_other(db, text_or(payload, "spaceTypeId", kOtherSpaceTypeId)));
    auto normalized = normalized_space_name(name);
    auto status = text_or(payload, "status", "active");
    bool is_system = flag(payload, "isSystem");
    auto created_at = text_or(payload, "createdAt", event.client_created_at);
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    if (!TRY(find_space_by_id(db, event.entity_id))) {
        name = TRY(settle_space_name(db, event.entity_id, is_system, name));
        normalized = normalized_space_name(name);
    }
    auto insert = [&]() -> Result<void> {
        TRY(deserialize_space_status(status));
        return db->run(
            "insert into spaces (id, name, normalized_name, space_type_id, status, is_system, "
            "created_at, updated_at, archived_at)\nvalues (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, null)\n"
            "on conflict(id) do nothing",
            std::string_view(event.entity_id), std::string_view(name), std::string_view(normalized),
            std::string_view(space_type_id), std::string_view(status), std::int64_t{is_system ? 1 : 0},
            std::string_view(created_at), std::string_view(updated_at));
    };
    return context(insert(), "apply space create");
}

Result<void> apply_space_rename(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    auto name = TRY(required_text(payload, "name"));
    auto space = TRY(find_space_by_id(db, event.entity_id));
    if (space) {
        TRY(record_sync_history(db, event, "name", space->name));
        name = TRY(settle_space_name(db, event.entity_id, space->is_system, name));
    }
    return context(db->run("update spaces set name = ?1, normalized_name = ?2, updated_at = ?3 where id = ?4",
                           std::string_view(name), std::string_view(normalized_space_name(name)),
                           std::string_view(event.client_created_at), std::string_view(event.entity_id)),
                   "apply space rename");
}

Result<void> apply_space_archive(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    auto archived_at = text_or(payload, "archivedAt", event.client_created_at);
    return context(db->run("update spaces set status = 'archived', archived_at = ?1, updated_at = ?1 where id = ?2",
                           std::string_view(archived_at), std::string_view(event.entity_id)),
                   "apply space archive");
}

Result<void> apply_space_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& /*payload*/) {
    return context(db->run("update spaces set status = 'active', archived_at = null, updated_at = ?1 where id = ?2",
                           std::string_view(event.client_created_at), std::string_view(event.entity_id)),
                   "apply space restore");
}

Result<void> apply_space_update_type(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    auto space_type_id = TRY(space_type_id_or_other(db, text_or(payload, "spaceTypeId", kOtherSpaceTypeId)));
    auto space = TRY(find_space_by_id(db, event.entity_id));
    if (space) TRY(record_sync_history(db, event, "spaceTypeId", space->space_type_id));
    return context(
        db->run("update spaces set space_type_id = ?1, updated_at = ?2 where id = ?3", std::string_view(space_type_id),
                std::string_view(event.client_created_at), std::string_view(event.entity_id)),
        "apply space type update");
}

Result<void> apply_space_type_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    return upsert_space_type_from_payload(db, event, payload);
}

Result<void> apply_space_type_rename(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    auto name = TRY(required_text(payload, "name"));
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    auto space_type = TRY(find_space_type_by_id(db, event.entity_id));
    if (space_type) {
        TRY(record_sync_history(db, event, "name", space_type->name));
        name = TRY(settle_space_type_name(db, event.entity_id, space_type->is_system, name));
    }
    return context(db->run("update space_types set name = ?1, updated_at = ?2 where id = ?3", std::string_view(name),
                           std::string_view(updated_at), std::string_view(event.entity_id)),
                   "apply space type rename");
}

Result<void> apply_space_type_archive(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    auto archived_at = text_or(payload, "archivedAt", event.client_created_at);
    auto replacement_id =
        TRY(space_type_id_or_other(db, text_or(payload, "replacementSpaceTypeId", kOtherSpaceTypeId)));
    auto replacement = TRY(find_space_type_by_id(db, replacement_id));
    if (!replacement) return Error("space type not found");
    if (replacement->status == SpaceStatus::Archived) return Error("space type is archived");
    TRY(context(
        db->run("update spaces set space_type_id = ?1, updated_at = ?2 where space_type_id = ?3",
                std::string_view(replacement_id), std::string_view(archived_at), std::string_view(event.entity_id)),
        "apply space type replacement"));
    return context(
        db->run("update space_types set status = 'archived', archived_at = ?1, updated_at = ?1 where id = ?2",
                std::string_view(archived_at), std::string_view(event.entity_id)),
        "apply space type archive");
}

Result<void> apply_space_type_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& /*payload*/) {
    return context(
        db->run("update space_types set status = 'active', archived_at = null, updated_at = ?1 where id = ?2",
                std::string_view(event.client_created_at), std::string_view(event.entity_id)),
        "apply space type restore");
}

}  // namespace marlinde
