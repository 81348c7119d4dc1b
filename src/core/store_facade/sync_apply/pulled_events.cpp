#include "core/store_facade/sync_apply/pulled_events.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/journal.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/event_operations.hpp"

namespace marlinde {

EventOperation find_event_operation(std::string_view op_type) {
    static constexpr std::array<std::pair<std::string_view, EventOperation>, 18> kOperations{{
        {"item.create", &apply_item_create},
        {"item.update_body", &apply_item_update_body},
        {"item.update_star", &apply_item_update_star},
        {"item.update_space", &apply_item_update_space},
        {"item.reorder", &apply_item_reorder},
        {"item.delete", &apply_item_delete},
        {"item.restore", &apply_item_restore},
        {"item.attach_assets", &apply_item_attach_assets},
        {"item.detach_asset", &apply_item_detach_asset},
        {"space.create", &apply_space_create},
        {"space.rename", &apply_space_rename},
        {"space.archive", &apply_space_archive},
        {"space.restore", &apply_space_restore},
        {"space.update_type", &apply_space_update_type},
        {"space_type.create", &apply_space_type_create},
        {"space_type.rename", &apply_space_type_rename},
        {"space_type.archive", &apply_space_type_archive},
        {"space_type.restore", &apply_space_type_restore},
    }};
    for (const auto& [name, operation] : kOperations)
        if (name == op_type) return operation;
    return nullptr;
}

Result<std::vector<ItemAsset>> decode_item_asset_payload(const nlohmann::json& payload) {
    if (!payload.is_object()) return std::vector<ItemAsset>();
    auto assets = payload.find("assets");
    if (assets == payload.end()) return std::vector<ItemAsset>();
    return context(deserialize_item_asset_value(*assets), "decode item asset sync payload");
}

namespace {

Result<std::int64_t> apply_page(LocalStore& store, const SyncSignIn* sign_in, const std::vector<SyncEvent>& events) {
    auto db = TRY(store.lock());
    // Immediate: the cursor is read inside the transaction that moves it, so
    // no other connection can move it in between.
    auto tx = TRY(context(sql::Transaction::begin(*db, sql::Transaction::Kind::Immediate),
                          "begin apply sync events transaction"));
    if (sign_in) TRY(check_sync_sign_in(db, *sign_in));
    const std::int64_t stored = TRY(read_sync_state(db)).last_pulled_server_seq;
    std::int64_t cursor = stored;

    std::optional<sql::Stmt> own_event;
    auto is_own_event = [&](const SyncEvent& event) -> Result<bool> {
        if (!own_event) own_event = TRY(db->prepare("select 1 from op_log where client_op_id = ?1 limit 1"));
        own_event->reset();
        TRY(own_event->bind(1, std::string_view(event.client_op_id)));
        bool found = TRY(own_event->step());
        own_event->reset();
        return found;
    };

    std::size_t replayed = 0;
    for (const auto& event : events) {
        if (is_replayed_sync_event(event, stored)) {
            ++replayed;
            continue;
        }
        if (event.payload_version > kPayloadVersion)
            return Error(fmt::format("client upgrade required for sync payload version {}", event.payload_version));
        // This device's own change coming back: already in the store.
        if (!TRY(context(is_own_event(event), "check local sync event"))) {
            auto operation = find_event_operation(event.op_type);
            if (!operation) return Error(fmt::format("unknown sync op type: {}", event.op_type));
            const auto payload = TRY(context(event.payload.parse(), "read sync event payload"));
            TRY(operation(db, event, payload));
        }
        if (event.server_seq && *event.server_seq > cursor) cursor = *event.server_seq;
    }

    TRY(set_sync_state_value(db, kLastPulledServerSeqKey, std::to_string(cursor)));
    TRY(context(tx.commit(), "commit apply sync events transaction"));
    if (replayed > 0)
        log_message(LogLevel::Debug, kSyncLogTarget,
                    fmt::format("Cloud Sync skipped remote events at or below the cursor count={} cursor={}", replayed,
                                stored));
    return cursor;
}

}  // namespace

Result<std::int64_t> apply_sync_events(LocalStore& store, const std::vector<SyncEvent>& events) {
    return apply_page(store, nullptr, events);
}

Result<std::int64_t> apply_sync_events(LocalStore& store, const SyncSignIn& sign_in,
                                       const std::vector<SyncEvent>& events) {
    return apply_page(store, &sign_in, events);
}

}  // namespace marlinde
