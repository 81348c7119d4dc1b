// Pulled item events: create, the four field changes under the conflict rule,
// delete and restore, and attaching and detaching assets.
#include <array>

#include <fmt/format.h>

#include "core/assets/asset_files.hpp"
#include "core/assets/asset_record_form.hpp"
#include "core/queries.hpp"
#include "core/records/item.hpp"
#include "core/store_facade/sync_apply/conflict_rule.hpp"
#include "core/store_facade/sync_apply/event_operations.hpp"
#include "core/store_facade/sync_apply/history.hpp"
#include "core/store_facade/sync_apply/payload_fields.hpp"
#include "core/store_facade/sync_apply/pulled_attachments.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"

namespace marlinde {
namespace {

// Delete and restore write the same columns, so a local entry of either type can hold back a
// pulled event of either type. With a restore still pending here, a pulled delete is skipped.
constexpr std::array<std::string_view, 2> kDeleteOrRestore{"item.delete", "item.restore"};

Error refusal(std::string message) { return Error(std::move(message), ErrorKind::BadSyncEvent); }

// `sql` must take the id as ?1. What it selects does not matter, since the answer is whether the
// first step finds a row.
Result<bool> exists(DbLock& db, std::string_view sql, std::string_view id) {
    auto stmt = TRY(db->prepare_cached(sql));
    TRY(stmt.bind_in_place(1, id));
    return stmt.step();
}

Result<bool> item_exists(DbLock& db, std::string_view id) {
    return exists(db, "select 1 from items where id = ?1", id);
}

// A space that does not exist would hide the item from every view: the
// lists join on spaces. The item lands in General instead.
Result<std::string> existing_space_or_general(DbLock& db, std::string id) {
    if (TRY(exists(db, "select 1 from spaces where id = ?1", id))) return id;
    return std::string(kGeneralSpaceId);
}

// The item's old field value into the history when the item exists, then
// `write`, which matches no row when it does not.
template <class OldValue, class Write>
Result<void> change_item_field(DbLock& db, const SyncEvent& event, std::string_view history_field, OldValue old_value,
                               Write write) {
    // The item is read before `write` runs, otherwise the history would get the new value. A
    // failure to record stops the change. Old and new values are not compared, so an event that
    // sets the same value again still adds a history row.
    auto item = TRY(find_item_by_id(db, event.entity_id));
    if (item) TRY(record_sync_history(db, event, history_field, old_value(*item)));
    return write();
}

Result<void> bump_updated_at(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                             std::string_view failure) {
    // An event without this field leaves the item's time alone, unlike the body, star and order
    // updates, which fall back to the event's creation time.
    auto updated_at = optional_text(payload, "updatedAt");
    if (!updated_at) return ok();
    return context(db->run("update items set updated_at = ?1 where id = ?2", std::string_view(*updated_at),
                           std::string_view(event.entity_id)),
                   std::string(failure));
}

// The records of `assets` that are new to the store, each with its file in
// place: a record held by another item, or another file at its place,
// refuses the whole event, and a file that has not come makes it wait, before
// anything of it is written.
Result<std::vector<ItemAsset>> new_attachments(DbLock& db, std::vector<ItemAsset> assets, PulledAssetFiles* files) {
    // Works in passes: drop what is already attached, find which files need placing, then place
    // them. The caller inserts rows only for the records returned.
    std::vector<ItemAsset> added;
    for (ItemAsset& asset : assets)
        if (!TRY(is_already_attached(db, asset))) added.push_back(std::move(asset));
    // Without a file source the new records are returned as they are, and no file is looked at.
    if (!files) return added;
    // needs_placing runs for all new records before the first file is placed, so a failure on the
    // second record leaves the first one's file unplaced. The pointers stay valid because `added`
    // no longer grows.
    std::vector<const ItemAsset*> staged;
    for (const ItemAsset& asset : added)
        if (TRY(needs_placing(*files, asset))) staged.push_back(&asset);
    for (const ItemAsset* asset : staged) TRY(files->place(*asset));
    return added;
}

// Needs no database, so callers run it first and a bad asset list fails before any lookup.
Result<std::vector<ItemAsset>> checked_assets(const SyncEvent& event, const nlohmann::json& payload) {
    auto assets = TRY(decode_item_asset_payload(payload));
    TRY(check_asset_records_form(assets, event.entity_id));
    return assets;
}

}  // namespace

// Reads and checks the payload before the first lookup, so a malformed create fails even when the
// item is already there. Lookups follow, then the files, then the rows.
Result<void> apply_item_create(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                               PulledAssetFiles* files) {
    const auto& cca = event.client_created_at;
    auto assets = TRY(checked_assets(event, payload));
    auto starred_at = TRY(text_or_null(payload, "starredAt"));
    auto body = TRY(required_text(payload, "body"));
    auto body_format = TRY(known_text(payload, "bodyFormat", "plain", {"plain", "markdown"}));
    // "deleted" counts as a known value here so that it reaches the check below and gets that
    // refusal with its own message.
    auto status = TRY(known_text(payload, "status", "inbox", {"inbox", "deleted"}));
    auto kind = TRY(known_text(payload, "kind", "plain", {"plain", "question"}));
    auto queue_id = TRY(known_text(payload, "queueId", "inbox", {"inbox", "questions"}));
    // A new item is in the inbox; one born in the trash would have no time of deletion.
    if (status != "inbox") return refusal("a new item must be in the inbox");
    // The fallback joins time and id, such as "2026-01-01T00:00:00+00:00:item_1"; the id keeps
    // keys apart for items created at the same moment.
    auto sort_key = text_or(payload, "sortKey", cca + ":" + event.entity_id);
    auto source = text_or(payload, "source", "sync");
    auto created_at = text_or(payload, "createdAt", cca);
    auto updated_at = text_or(payload, "updatedAt", cca);
    // An item that exists keeps everything it has, its attachments included.
    if (TRY(item_exists(db, event.entity_id))) return ok();
    auto space_id = TRY(existing_space_or_general(db, text_or(payload, "spaceId", kGeneralSpaceId)));
    // Comes after the early return, so a create for an existing item places no files, and after
    // the other checks, so a refused event places none either.
    auto added = TRY(new_attachments(db, std::move(assets), files));

    // The lambda lets one message cover preparing, binding and running. deleted_at and purge_after
    // are written as null because the status can only be "inbox" at this point.
    auto insert = [&]() -> Result<void> {
        auto stmt =
            TRY(db->prepare("insert into items (\n"
                            "    id, body, body_format, status, kind, queue_id, space_id, sort_key, source,\n"
                            "    created_at, updated_at, deleted_at, purge_after, starred_at\n"
                            ") values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, null, null, ?12)"));
        TRY(stmt.bind_values(std::string_view(event.entity_id), std::string_view(body), std::string_view(body_format),
                             std::string_view(status), std::string_view(kind), std::string_view(queue_id),
                             std::string_view(space_id), std::string_view(sort_key), std::string_view(source),
                             std::string_view(created_at), std::string_view(updated_at), starred_at));
        return stmt.run();
    };
    // The item goes in before its assets, whose rows refer to it by item_id.
    TRY(context(insert(), "apply item create"));
    return context(insert_item_asset_row(db, added), "apply item create assets");
}

Result<void> apply_item_update_body(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                    PulledAssetFiles*) {
    // Only another body edit competes with this one; a pending star or move of the same item does
    // not hold it back.
    static constexpr std::array<std::string_view, 1> kBlocking{"item.update_body"};
    // Checked ahead of the conflict rule, so a payload without a body is an error even if the
    // event would have been skipped.
    auto body = TRY(required_text(payload, "body"));
    // A skipped event counts as success and leaves the body, updated_at and the history untouched.
    if (TRY(has_newer_or_pending_local_op(db, event, kBlocking))) return ok();
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    return change_item_field(
        db, event, "body", [](const ConsumableItem& item) { return std::optional<std::string>(item.body); },
        [&] {
            return context(db->run("update items set body = ?1, updated_at = ?2 where id = ?3", std::string_view(body),
                                   std::string_view(updated_at), std::string_view(event.entity_id)),
                           "apply item body update");
        });
}

Result<void> apply_item_update_star(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                    PulledAssetFiles*) {
    static constexpr std::array<std::string_view, 1> kBlocking{"item.update_star"};
    // No value is a real change here: it writes null and so takes the star away. If the item had
    // no star before, the history row has a null old value.
    auto starred_at = TRY(text_or_null(payload, "starredAt"));
    if (TRY(has_newer_or_pending_local_op(db, event, kBlocking))) return ok();
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    return change_item_field(
        db, event, "starredAt", [](const ConsumableItem& item) { return item.starred_at; },
        [&] {
            return context(db->run("update items set starred_at = ?1, updated_at = ?2 where id = ?3", starred_at,
                                   std::string_view(updated_at), std::string_view(event.entity_id)),
                           "apply item star update");
        });
}

Result<void> apply_item_update_space(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles*) {
    static constexpr std::array<std::string_view, 1> kBlocking{"item.update_space"};
    auto to_space_id = TRY(required_text(payload, "toSpaceId"));
    if (TRY(has_newer_or_pending_local_op(db, event, kBlocking))) return ok();
    // Replaced before the lambda below captures it, so the update writes the space that was found
    // or General, not the raw id from the payload.
    to_space_id = TRY(existing_space_or_general(db, std::move(to_space_id)));
    return change_item_field(
        db, event, "spaceId", [](const ConsumableItem& item) { return std::optional<std::string>(item.space_id); },
        [&] {
            // This change takes updated_at straight from the event's creation time and does not
            // look for an "updatedAt" in the payload.
            return context(
                db->run("update items set space_id = ?1, updated_at = ?2 where id = ?3", std::string_view(to_space_id),
                        std::string_view(event.client_created_at), std::string_view(event.entity_id)),
                "apply item space update");
        });
}

// Each event sets the key of one item, so a pending local reorder protects that item's key and has
// no say over its neighbours.
Result<void> apply_item_reorder(DbLock& db, const SyncEvent& event, const nlohmann::json& payload, PulledAssetFiles*) {
    static constexpr std::array<std::string_view, 1> kBlocking{"item.reorder"};
    auto sort_key = TRY(required_text(payload, "sortKey"));
    if (TRY(has_newer_or_pending_local_op(db, event, kBlocking))) return ok();
    auto updated_at = text_or(payload, "updatedAt", event.client_created_at);
    return change_item_field(
        db, event, "sortKey", [](const ConsumableItem& item) { return std::optional<std::string>(item.sort_key); },
        [&] {
            return context(
                db->run("update items set sort_key = ?1, updated_at = ?2 where id = ?3", std::string_view(sort_key),
                        std::string_view(updated_at), std::string_view(event.entity_id)),
                "apply item reorder");
        });
}

// No payload field is required: a missing deletion time becomes the event's creation time, and a
// missing purge time is stored as null.
Result<void> apply_item_delete(DbLock& db, const SyncEvent& event, const nlohmann::json& payload, PulledAssetFiles*) {
    if (TRY(has_newer_or_pending_local_op(db, event, kDeleteOrRestore))) return ok();
    auto deleted_at = text_or(payload, "deletedAt", event.client_created_at);
    auto purge_after = optional_text(payload, "purgeAfter");
    // The history keeps just the old status, "inbox" for an item deleted for the first time; the
    // replaced deletion and purge times are not recorded.
    return change_item_field(
        db, event, "status",
        [](const ConsumableItem& item) { return std::optional<std::string>(to_text(item.status)); },
        [&] {
            // ?1 is used twice, so deleted_at and updated_at get the same time.
            return context(db->run("update items set status = 'deleted', deleted_at = ?1, purge_after = ?2, "
                                   "updated_at = ?1\nwhere id = ?3",
                                   std::string_view(deleted_at), purge_after, std::string_view(event.entity_id)),
                           "apply item delete");
        });
}

Result<void> apply_item_restore(DbLock& db, const SyncEvent& event, const nlohmann::json& /*payload*/,
                                PulledAssetFiles*) {
    if (TRY(has_newer_or_pending_local_op(db, event, kDeleteOrRestore))) return ok();
    return change_item_field(
        db, event, "status",
        [](const ConsumableItem& item) { return std::optional<std::string>(to_text(item.status)); },
        [&] {
            // Both times are cleared together with the status, or the restored item would still
            // carry a purge date.
            return context(db->run("update items set status = 'inbox', deleted_at = null, purge_after = null, "
                                   "updated_at = ?1\nwhere id = ?2",
                                   std::string_view(event.client_created_at), std::string_view(event.entity_id)),
                           "apply item restore");
        });
}

// Does not consult the conflict rule or write history: attaching only adds records, and those
// already attached are filtered out.
Result<void> apply_item_attach_assets(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                      PulledAssetFiles* files) {
    auto assets = TRY(checked_assets(event, payload));
    // Returns before new_attachments, so no file is placed for an item this store does not have.
    if (!TRY(item_exists(db, event.entity_id))) return ok();  // nothing to attach to
    auto added = TRY(new_attachments(db, std::move(assets), files));
    TRY(context(insert_item_asset_row(db, added), "apply item attach assets"));
    // Runs even when `added` is empty, so an event whose assets were all attached already can
    // still change updated_at.
    return bump_updated_at(db, event, payload, "bump item updated_at on attach apply");
}

Result<void> apply_item_detach_asset(DbLock& db, const SyncEvent& event, const nlohmann::json& payload,
                                     PulledAssetFiles*) {
    auto asset_id = TRY(required_text(payload, "assetId"));
    if (!TRY(item_exists(db, event.entity_id))) return ok();  // nothing to detach from
    // Matching on item_id as well keeps an event from removing another item's asset. Detaching an
    // asset that is already gone deletes nothing and still succeeds. Only the row is deleted here,
    // not the file.
    TRY(context(db->run("delete from item_assets where id = ?1 and item_id = ?2", std::string_view(asset_id),
                        std::string_view(event.entity_id)),
                "apply item detach asset"));
    return bump_updated_at(db, event, payload, "bump item updated_at on detach apply");
}

}  // namespace marlinde
