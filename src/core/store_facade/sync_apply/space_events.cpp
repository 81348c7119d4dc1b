// Pulled space and space type events. They are not subject to the conflict
// rule; renames and type changes keep the replaced value in the history. A
// change to a system space or space type obeys the rules of the local
// command, and names obey the local name rules.
#include "core/names.hpp"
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

// Trims before it lowercases, so " Kitchen " becomes "kitchen". The result fills normalized_name,
// which must be rewritten whenever name is: create and rename both derive it from the settled
// name, not from the one in the payload.
std::string normalized_space_name(std::string_view name) { return to_lower_full(trim_white_space(name)); }

// Errors made here carry the same kind that checked_name gives a name its validator rejects, so
// callers can tell a bad event by its kind and need not read the message.
Error refusal(std::string message) { return Error(std::move(message), ErrorKind::BadSyncEvent); }

// A name the local commands would refuse (blank, too long) is refused here too.
Result<std::string> checked_name(const nlohmann::json& payload, Result<ValidatedName> (*validate)(std::string_view)) {
    auto name = TRY(required_text(payload, "name"));
    auto validated = validate(name);
    // The validator's own message is kept and just the kind changes, so the reason still says what
    // is wrong with the name.
    if (!validated) return std::move(validated).error().with_kind(ErrorKind::BadSyncEvent);
    // The text goes back as the payload has it; the validated value is used only to decide whether
    // it passes.
    return name;
}

// A new record from another device is an active one of the user's own: the
// system records exist on every device from the start.
Result<std::string> checked_new_status(const nlohmann::json& payload) {
    // "archived" is listed as a known word so that it reaches the next check and gets that check's
    // message.
    auto status = TRY(known_text(payload, "status", "active", {"active", "archived"}));
    if (status != "active") return refusal("a new record must be active");
    if (flag(payload, "isSystem")) return refusal("a system record cannot be created");
    return status;
}

// A space this device does not have passes, since there is no row to protect; the caller's update
// then matches nothing.
Result<void> refuse_for_system_space(DbLock& db, const SyncEvent& event, std::string_view message) {
    auto space = TRY(find_space_by_id(db, event.entity_id));
    if (space && space->is_system) return refusal(std::string(message));
    return ok();
}

// The same test for types, with the same pass for an unknown id. Archive and restore of a type
// both call it before they write.
Result<void> refuse_for_system_space_type(DbLock& db, const SyncEvent& event, std::string_view message) {
    auto type = TRY(find_space_type_by_id(db, event.entity_id));
    if (type && type->is_system) return refusal(std::string(message));
    return ok();
}

// Inserts the space type of a "space_type.create" event unless its id exists.
Result<void> upsert_space_type_from_payload(DbLock& db, const SyncEvent& event, const nlohmann::json& payload) {
    // Name and status are checked before the lookup below, so a malformed create is refused even
    // when its id already exists here.
    auto name = TRY(checked_name(payload, &validate_space_type_name));
    auto status = TRY(checked_new_status(payload));
    auto sort_order = integer(payload, "sortOrder");
    auto created_at = text_or(payload, "createdAt", event.client_created_at);
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    // An existing row stays as it is (the insert does nothing), name and all.
    if (TRY(find_space_type_by_id(db, event.entity_id))) return ok();
    // Only a missing order is filled in. A sent 0 counts as an order, because the test is for
    // presence and not for the value.
    if (!sort_order) sort_order = TRY(next_space_type_sort_order(db));
    // The settled name may differ from the one sent, so this has to come before the insert binds
    // it.
    name = TRY(settle_space_type_name(db, event.entity_id, false, name));
    // The fixed 0 and null match what checked_new_status let through: an active record that is not
    // a system one. The conflict clause covers the id alone; a clash on any other unique column
    // would still come back as an error.
    return context(db->run("insert into space_types (id, name, sort_order, status, is_system, created_at, "
                           "updated_at, archived_at)\nvalues (?1, ?2, ?3, ?4, 0, ?5, ?6, null)\n"
                           "on conflict(id) do nothing",
                           std::string_view(event.entity_id), std::string_view(name), *sort_order,
                           std::string_view(status), std::string_view(created_at), std::string_view(updated_at)),
                   "apply space type create");
}

}  // namespace

// Creates a space in the order check, look up, resolve, insert. Each step may end the call, and
// nothing is inserted until the type and the name are both settled. The unnamed file argument is
// unused, as it is in the other handlers here.
Result<void> apply_space_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload, PulledAssetFiles*) {
    auto name = TRY(checked_name(payload, &validate_space_name));
    auto status = TRY(checked_new_status(payload));
    auto created_at = text_or(payload, "createdAt", event.client_created_at);
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    // A create that arrives again succeeds without touching the row, so a rename or type change
    // applied since then survives.
    if (TRY(find_space_by_id(db, event.entity_id))) return ok();
    // A payload without a type falls back to Other, and so does one whose type this device cannot
    // find.
    auto space_type_id = TRY(space_type_id_or_other(db, text_or(payload, "spaceTypeId", kOtherSpaceTypeId)));
    name = TRY(settle_space_name(db, event.entity_id, false, name));
    // The view over normalized_space_name's temporary string is valid here because the temporary
    // lives until the whole expression, including the run call, has ended. Storing that view in a
    // variable first would leave it dangling.
    return context(db->run("insert into spaces (id, name, normalized_name, space_type_id, status, is_system, "
                           "created_at, updated_at, archived_at)\nvalues (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7, null)\n"
                           "on conflict(id) do nothing",
                           std::string_view(event.entity_id), std::string_view(name),
                           std::string_view(normalized_space_name(name)), std::string_view(space_type_id),
                           std::string_view(status), std::string_view(created_at), std::string_view(updated_at)),
                   "apply space create");
}

// For a space that exists, the old name goes to the history before the update overwrites it. For
// an unknown id both steps are skipped and the update matches no row, which SQLite does not treat
// as an error.
Result<void> apply_space_rename(DbLock& db, const SyncEvent& event, const nlohmann::json& payload, PulledAssetFiles*) {
    auto name = TRY(checked_name(payload, &validate_space_name));
    auto space = TRY(find_space_by_id(db, event.entity_id));
    if (space) {
        if (space->is_system) return refusal("system space cannot be renamed");
        TRY(record_sync_history(db, event, "name", space->name));
        // Both name columns are written from this value, so they cannot drift apart.
        name = TRY(settle_space_name(db, event.entity_id, false, name));
    }
    return context(db->run("update spaces set name = ?1, normalized_name = ?2, updated_at = ?3 where id = ?4",
                           std::string_view(name), std::string_view(normalized_space_name(name)),
                           std::string_view(event.client_created_at), std::string_view(event.entity_id)),
                   "apply space rename");
}

Result<void> apply_space_archive(DbLock& db, const SyncEvent& event, const nlohmann::json& payload, PulledAssetFiles*) {
    TRY(refuse_for_system_space(db, event, "system space cannot be archived"));
    auto archived_at = text_or(payload, "archivedAt", event.client_created_at);
    // One parameter fills both columns, so archived_at and updated_at are equal after an archive.
    return context(db->run("update spaces set status = 'archived', archived_at = ?1, updated_at = ?1 where id = ?2",
                           std::string_view(archived_at), std::string_view(event.entity_id)),
                   "apply space archive");
}

// Clears archived_at along with the status, so no active row keeps an archive time. On a space
// that is already active it only moves updated_at.
Result<void> apply_space_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& /*payload*/,
                                 PulledAssetFiles*) {
    return context(db->run("update spaces set status = 'active', archived_at = null, updated_at = ?1 where id = ?2",
                           std::string_view(event.client_created_at), std::string_view(event.entity_id)),
                   "apply space restore");
}

Result<void> apply_space_update_type(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles*) {
    auto space = TRY(find_space_by_id(db, event.entity_id));
    if (space && space->is_system) return refusal("system space type cannot be changed");
    auto space_type_id = TRY(space_type_id_or_other(db, text_or(payload, "spaceTypeId", kOtherSpaceTypeId)));
    // Uses the row read before the update, so the history gets the type being replaced. An unknown
    // space leaves no history entry.
    if (space) TRY(record_sync_history(db, event, "spaceTypeId", space->space_type_id));
    return context(
        db->run("update spaces set space_type_id = ?1, updated_at = ?2 where id = ?3", std::string_view(space_type_id),
                std::string_view(event.client_created_at), std::string_view(event.entity_id)),
        "apply space type update");
}

Result<void> apply_space_type_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles*) {
    return upsert_space_type_from_payload(db, event, payload);
}

Result<void> apply_space_type_rename(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles*) {
    auto name = TRY(checked_name(payload, &validate_space_type_name));
    // Prefers the payload's own time, where the rename of a space takes the event's time directly.
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    auto space_type = TRY(find_space_type_by_id(db, event.entity_id));
    if (space_type) {
        if (space_type->is_system) return refusal("system space type cannot be renamed");
        TRY(record_sync_history(db, event, "name", space_type->name));
        name = TRY(settle_space_type_name(db, event.entity_id, false, name));
    }
    return context(db->run("update space_types set name = ?1, updated_at = ?2 where id = ?3", std::string_view(name),
                           std::string_view(updated_at), std::string_view(event.entity_id)),
                   "apply space type rename");
}

// Moves the spaces off the type, then archives it. The two updates belong together, but no
// transaction is opened here, so undoing the first when the second fails is left to the caller.
Result<void> apply_space_type_archive(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                      PulledAssetFiles*) {
    TRY(refuse_for_system_space_type(db, event, "system space type cannot be archived"));
    auto archived_at = text_or(payload, "archivedAt", event.client_created_at);
    // Two devices may archive at the same moment, one naming as replacement
    // the type the other archives: its spaces go to Other instead, as they
    // would for a replacement that does not exist, on every device alike.
    auto replacement_id =
        TRY(space_type_id_or_other(db, text_or(payload, "replacementSpaceTypeId", kOtherSpaceTypeId)));
    // The step above yields just an id, so the row is read to learn whether that type is archived
    // itself.
    auto replacement = TRY(find_space_type_by_id(db, replacement_id));
    // The last test stops a type from replacing itself: if "a" is archived with "a" as
    // replacement, its spaces would otherwise stay on an archived type.
    if (!replacement || replacement->status == SpaceStatus::Archived || replacement_id == event.entity_id)
        replacement_id = std::string(kOtherSpaceTypeId);
    // There is no filter on status, so archived spaces move too and do not point at the archived
    // type when restored. Each moved space takes the archive time as its updated_at.
    TRY(context(
        db->run("update spaces set space_type_id = ?1, updated_at = ?2 where space_type_id = ?3",
                std::string_view(replacement_id), std::string_view(archived_at), std::string_view(event.entity_id)),
        "apply space type replacement"));
    return context(
        db->run("update space_types set status = 'archived', archived_at = ?1, updated_at = ?1 where id = ?2",
                std::string_view(archived_at), std::string_view(event.entity_id)),
        "apply space type archive");
}

// Brings back the type alone. Spaces that its archive moved elsewhere stay where they are, since
// nothing here records which ones they were.
Result<void> apply_space_type_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& /*payload*/,
                                      PulledAssetFiles*) {
    TRY(refuse_for_system_space_type(db, event, "system space type cannot be restored"));
    return context(
        db->run("update space_types set status = 'active', archived_at = null, updated_at = ?1 where id = ?2",
                std::string_view(event.client_created_at), std::string_view(event.entity_id)),
        "apply space type restore");
}

}  // namespace marlinde
