/*
 * Turns snapshot records into rows: it checks a record, looks up what the device already has,
 * settles names and references, and then writes. The kind of an error decides what follows:
 * BadSyncEvent refuses that record alone, NewerSyncEvent ends the snapshot, and AwaitingFile
 * leaves the item to wait. Space types must be written before spaces and spaces before items,
 * since a parent not found is replaced by Other or General. Attachments go through record one by
 * one, so a bad one does not take its item with it.
 */
#include "core/store_facade/sync_apply/snapshot_writer.hpp"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/assets/asset_record_form.hpp"
#include "core/names.hpp"
#include "core/queries.hpp"
#include "core/store_facade/sync_apply/name_clash.hpp"
#include "core/store_facade/sync_apply/pulled_attachments.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// created_at is inserted but left out of the update, so a row that exists keeps its own.
// "excluded" is SQLite's name for the row that could not be inserted.
constexpr std::string_view kUpsertSpaceSql =
    "insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, updated_at, "
    "archived_at)\n"
    "values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "on conflict(id) do update set\n"
    "    name = excluded.name,\n"
    "    normalized_name = excluded.normalized_name,\n"
    "    space_type_id = excluded.space_type_id,\n"
    "    status = excluded.status,\n"
    "    is_system = excluded.is_system,\n"
    "    updated_at = excluded.updated_at,\n"
    "    archived_at = excluded.archived_at";

// An existing item keeps its created_at as well. The optional times are overwritten even when the
// snapshot has none, which clears the local value.
constexpr std::string_view kUpsertItemSql =
    "insert into items (\n"
    "    id, body, body_format, status, kind, queue_id, space_id, sort_key, source,\n"
    "    created_at, updated_at, deleted_at, purge_after, starred_at\n"
    ") values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)\n"
    "on conflict(id) do update set\n"
    "    body = excluded.body,\n"
    "    body_format = excluded.body_format,\n"
    "    status = excluded.status,\n"
    "    kind = excluded.kind,\n"
    "    queue_id = excluded.queue_id,\n"
    "    space_id = excluded.space_id,\n"
    "    sort_key = excluded.sort_key,\n"
    "    source = excluded.source,\n"
    "    updated_at = excluded.updated_at,\n"
    "    deleted_at = excluded.deleted_at,\n"
    "    purge_after = excluded.purge_after,\n"
    "    starred_at = excluded.starred_at";

Error refusal(std::string message) { return Error(std::move(message), ErrorKind::BadSyncEvent); }

// Only the verdict is used, not the validated name: callers go on with the name as sent, which is
// how the padding of "  Work Remote " survives. The changed kind makes a bad name a refusal of its
// record.
Result<void> checked_name(Result<ValidatedName> name) {
    if (!name) return std::move(name).error().with_kind(ErrorKind::BadSyncEvent);
    return ok();
}

}  // namespace

Result<void> SnapshotWriter::space_type(const SpaceType& type) {
    TRY(check_plain_id(type.id, "space type id"));
    auto existing = TRY(find_space_type_by_id(db_, type.id));
    // The system types are the same everywhere and never change.
    if (existing && existing->is_system) return ok();
    // No system row has this id here, so accepting the flag would create a system record or turn
    // an ordinary one into it.
    if (type.is_system) return refusal("a system record cannot be created");
    TRY(checked_name(validate_space_type_name(type.name)));
    if (type.status == SpaceStatus::Archived && !type.archived_at)
        return refusal("an archived space type needs its time of archiving");
    SpaceType settled = type;
    // Settling can rename another row that holds the name, so it comes after the checks that may
    // refuse this record.
    settled.name = TRY(settle_space_type_name(db_, type.id, false, type.name));
    return context(upsert_space_type(db_, settled), "apply snapshot space type");
}

Result<void> SnapshotWriter::space(const Space& space) {
    TRY(check_plain_id(space.id, "space id"));
    auto existing = TRY(find_space_by_id(db_, space.id));
    // General stays as every device holds it: active, named "General".
    if (existing && existing->is_system) return ok();
    if (space.is_system) return refusal("a system record cannot be created");
    TRY(checked_name(validate_space_name(space.name)));
    auto space_type_id = TRY(space_type_id_or_other(db_, space.space_type_id));
    auto name = TRY(settle_space_name(db_, space.id, false, space.name));
    // Taken from the settled name, so that a suffix added for a clash, as in "space_local (2)", is
    // in both columns.
    auto normalized = to_lower_full(trim_white_space(name));
    auto write = [&]() -> Result<void> {
        auto stmt = TRY(db_->prepare_cached(kUpsertSpaceSql));
        // The literal 0 is is_system: system records have left the method by now.
        TRY(stmt.bind_values(std::string_view(space.id), std::string_view(name), std::string_view(normalized),
                             std::string_view(space_type_id), to_text(space.status), std::int64_t{0},
                             std::string_view(space.created_at), std::string_view(space.updated_at),
                             space.archived_at));
        return stmt.run();
    };
    return context(write(), "apply snapshot space");
}

Result<void> SnapshotWriter::item(const ConsumableItem& item) {
    TRY(check_plain_id(item.id, "item id"));
    // Not a refusal: the kind makes the whole snapshot fail as one from a newer version, since the
    // item may be valid there.
    if (item.body_format != "plain" && item.body_format != "markdown")
        return Error("body format " + item.body_format, ErrorKind::NewerSyncEvent);
    if (item.status == ItemStatus::Deleted && !item.deleted_at)
        return refusal("a deleted item needs its time of deletion");
    // Must come before the first write: an item that waits is kept whole elsewhere, and no part of
    // it may be in the tables yet.
    TRY(check_files_came(item));
    // A space that does not exist would hide the item from every view.
    std::string space_id = TRY(space_exists(item.space_id)) ? item.space_id : std::string(kGeneralSpaceId);
    auto write = [&]() -> Result<void> {
        auto stmt = TRY(db_->prepare_cached(kUpsertItemSql));
        TRY(stmt.bind_values(std::string_view(item.id), std::string_view(item.body), std::string_view(item.body_format),
                             to_text(item.status), to_text(item.kind), to_text(item.queue_id),
                             std::string_view(space_id), std::string_view(item.sort_key), std::string_view(item.source),
                             std::string_view(item.created_at), std::string_view(item.updated_at), item.deleted_at,
                             item.purge_after, item.starred_at));
        return stmt.run();
    };
    TRY(context(write(), "apply snapshot item"));
    TRY(context(remove_assets_not_listed(item), "clear snapshot item assets"));
    // A repeated attachment id counts once, with its first entry. The views point into
    // item.assets, which outlives the set.
    std::unordered_set<std::string_view> seen;
    for (const ItemAsset& asset : item.assets) {
        if (!seen.insert(asset.id).second) continue;
        TRY(record("item_asset", asset.id, [&] { return attachment(item, asset); }));
    }
    return ok();
}

Result<void> SnapshotWriter::refuse(std::string_view entity_type, std::string_view id, std::string reason) {
    RefusedSyncEvent refused_record{.client_op_id = {},
                                    .server_seq = {},
                                    .op_type = "snapshot",
                                    .entity_type = std::string(entity_type),
                                    .entity_id = std::string(id),
                                    .device_id = {},
                                    .reason = std::move(reason)};
    // Table first, list second: if the refusal cannot be stored, the caller gets that error and
    // the list does not claim it.
    TRY(record_refused_sync_event(db_, refused_record));
    refused.push_back(std::move(refused_record));
    return ok();
}

// Spaces are written before items: a space looked up once stays as it was.
Result<bool> SnapshotWriter::space_exists(const std::string& id) {
    // A missing space is remembered too, so many items that name it cost one query.
    if (auto known = known_spaces_.find(id); known != known_spaces_.end()) return known->second;
    bool found = TRY(find_space_by_id(db_, id)).has_value();
    known_spaces_.emplace(id, found);
    return found;
}

// The item waits whole while the file of an attachment it would add has not
// come; an attachment refused for any other reason is refused alone below.
Result<void> SnapshotWriter::check_files_came(const ConsumableItem& item) {
    if (!files_) return ok();
    for (const ItemAsset& asset : item.assets) {
        // A malformed record is no reason to wait; attachment checks the form again and refuses it
        // there.
        if (!check_asset_record_form(asset, item.id)) continue;
        auto attached = is_already_attached(db_, asset);
        if (!attached || *attached) continue;
        auto placing = needs_placing(*files_, asset);
        // Other errors are passed over, because attachment makes the same calls and meets them
        // again, where they concern one attachment and not the whole item.
        if (!placing && placing.error().is(ErrorKind::AwaitingFile)) return std::move(placing).error();
    }
    return ok();
}

// The snapshot's list is the item's list: rows it lacks go.
Result<void> SnapshotWriter::remove_assets_not_listed(const ConsumableItem& item) {
    if (item.assets.empty()) {
        auto stmt = TRY(db_->prepare_cached("delete from item_assets where item_id = ?1"));
        TRY(stmt.bind_in_place(1, item.id));
        return stmt.run();
    }
    // Two ids give ["a","b"], bound as a single parameter, so one cached statement serves a list
    // of any length. The comma is added once the text is longer than its opening bracket.
    std::string listed = "[";
    for (const ItemAsset& asset : item.assets) {
        if (listed.size() > 1) listed += ',';
        // With replace, invalid UTF-8 in an id becomes U+FFFD; the default handler would throw.
        listed += nlohmann::json(asset.id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    listed += ']';
    auto stmt = TRY(db_->prepare_cached(
        "delete from item_assets where item_id = ?1 and id not in (select value from json_each(?2))"));
    TRY(stmt.bind_in_place(1, item.id));
    TRY(stmt.bind(2, std::string_view(listed)));
    return stmt.run();
}

// An attachment that is already there is left as it is. For a new one the file is placed before
// the row is inserted, so a failed placing adds no row without a file. When files_ is null only
// the row is written.
Result<void> SnapshotWriter::attachment(const ConsumableItem& item, const ItemAsset& asset) {
    TRY(check_asset_record_form(asset, item.id));
    if (TRY(is_already_attached(db_, asset))) return ok();
    if (files_ && TRY(needs_placing(*files_, asset))) TRY(files_->place(asset));
    return context(assets_.insert({asset}), "apply snapshot item assets");
}

}  // namespace marlinde
