#include "core/store_facade/sync_apply/snapshot.hpp"

#include <fmt/format.h>

#include "core/assets/asset_files.hpp"
#include "core/queries.hpp"
#include "core/search_index.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/name_clash.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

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

// Statements prepared once per snapshot; each use binds afresh.
struct SnapshotStatements {
    explicit SnapshotStatements(DbLock& db) : assets(db) {}
    std::optional<sql::Stmt> space;
    std::optional<sql::Stmt> item;
    std::optional<sql::Stmt> clear_assets;
    ItemAssetRowWriter assets;
};

Result<sql::Stmt*> prepared(DbLock& db, std::optional<sql::Stmt>& slot, std::string_view sql) {
    if (!slot) slot = TRY(db->prepare(sql));
    slot->reset();
    return &*slot;
}

Result<void> write_space(DbLock& db, SnapshotStatements& statements, const Space& space) {
    auto space_type_id = TRY(space_type_id_or_other(db, space.space_type_id));
    auto name = TRY(settle_space_name(db, space.id, space.is_system, space.name));
    auto normalized = to_lower_full(trim_white_space(name));
    auto write = [&]() -> Result<void> {
        auto* stmt = TRY(prepared(db, statements.space, kUpsertSpaceSql));
        TRY(stmt->bind_values(std::string_view(space.id), std::string_view(name), std::string_view(normalized),
                              std::string_view(space_type_id), to_text(space.status),
                              std::int64_t{space.is_system ? 1 : 0}, std::string_view(space.created_at),
                              std::string_view(space.updated_at), space.archived_at));
        return stmt->run();
    };
    return context(write(), "apply snapshot space");
}

Result<void> write_item(DbLock& db, SnapshotStatements& statements, const ConsumableItem& item) {
    auto write = [&]() -> Result<void> {
        auto* stmt = TRY(prepared(db, statements.item, kUpsertItemSql));
        TRY(stmt->bind_values(std::string_view(item.id), std::string_view(item.body),
                              std::string_view(item.body_format), to_text(item.status), to_text(item.kind),
                              to_text(item.queue_id), std::string_view(item.space_id), std::string_view(item.sort_key),
                              std::string_view(item.source), std::string_view(item.created_at),
                              std::string_view(item.updated_at), item.deleted_at, item.purge_after, item.starred_at));
        return stmt->run();
    };
    TRY(context(write(), "apply snapshot item"));
    auto clear = [&]() -> Result<void> {
        auto* stmt = TRY(prepared(db, statements.clear_assets, "delete from item_assets where item_id = ?1"));
        TRY(stmt->bind(1, std::string_view(item.id)));
        return stmt->run();
    };
    TRY(context(clear(), "clear snapshot item assets"));
    return context(statements.assets.insert(item.assets), "apply snapshot item assets");
}

}  // namespace

namespace {

Result<void> apply_snapshot(LocalStore& store, const SyncSignIn* bootstrap, const SyncSnapshot& snapshot) {
    if (snapshot.payload_version > kPayloadVersion)
        return Error(fmt::format("client upgrade required for sync payload version {}", snapshot.payload_version));
    auto db = TRY(store.lock());
    // Immediate: the space type lookups read before the writes.
    auto tx = TRY(context(sql::Transaction::begin(*db, sql::Transaction::Kind::Immediate),
                          "begin apply sync snapshot transaction"));
    if (bootstrap) TRY(check_sync_sign_in(db, *bootstrap));
    // The full-text index is filled once at the end: through the per-row
    // triggers it would cost more than all the rows themselves.
    bool index_suspended = TRY(context(suspend_search_index_triggers(db), "suspend search index for snapshot"));
    SnapshotStatements statements(db);
    for (const auto& space_type : snapshot.space_types) {
        auto write = [&]() -> Result<void> {
            SpaceType settled = space_type;
            settled.name = TRY(settle_space_type_name(db, space_type.id, space_type.is_system, space_type.name));
            return upsert_space_type(db, settled);
        };
        TRY(context(write(), "apply snapshot space type"));
    }
    for (const auto& space : snapshot.spaces) TRY(write_space(db, statements, space));
    for (const auto& item : snapshot.items) TRY(write_item(db, statements, item));
    if (index_suspended) TRY(context(resume_search_index(db), "fill search index after snapshot"));
    if (bootstrap) TRY(clear_sync_bootstrap_pending(db));
    return context(tx.commit(), "commit apply sync snapshot transaction");
}

}  // namespace

Result<void> apply_sync_snapshot(LocalStore& store, const SyncSnapshot& snapshot) {
    return apply_snapshot(store, nullptr, snapshot);
}

Result<void> apply_bootstrap_snapshot(LocalStore& store, const SyncSignIn& sign_in, const SyncSnapshot& snapshot) {
    return apply_snapshot(store, &sign_in, snapshot);
}

}  // namespace marlinde
