#include "core/store_facade/sync_apply/pulled_events.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/assets/asset_record_form.hpp"
#include "core/change_transaction.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/event_operations.hpp"
#include "core/store_facade/sync_apply/read_pages.hpp"
#include "core/store_facade/sync_apply/record_savepoint.hpp"
#include "core/store_facade/sync_apply/waiting_events.hpp"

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
    // Texts of an enumeration this version does not know fail the record
    // reader like garbage would; they are a newer version's, not garbage.
    if (assets->is_array()) {
        for (const auto& asset : *assets) {
            if (!asset.is_object()) continue;
            auto mode = asset.find("captureMode");
            if (mode != asset.end() && mode->is_string() &&
                !deserialize_capture_mode(mode->get_ref<const std::string&>()))
                return Error("attachment capture mode " + mode->get<std::string>(), ErrorKind::NewerSyncEvent);
        }
    }
    auto decoded = deserialize_item_asset_value(*assets);
    if (!decoded)
        return Error("decode item asset sync payload", std::move(decoded).error()).with_kind(ErrorKind::BadSyncEvent);
    return decoded;
}

std::vector<ItemAsset> pulled_event_assets(const PulledSyncEvent& pulled) {
    const SyncEvent& event = pulled.event;
    if (pulled.unreadable || (event.op_type != "item.create" && event.op_type != "item.attach_assets")) return {};
    auto payload = event.payload.parse();
    if (!payload) return {};
    auto assets = decode_item_asset_payload(*payload);
    if (!assets || !check_plain_id(event.entity_id, "entity id") || !check_asset_records_form(*assets, event.entity_id))
        return {};
    return std::move(*assets);
}

namespace {

// What every event must be, whatever its op type: a plain entity id of the
// op type's own kind and an object payload. An unknown entity type is a
// newer version's.
Result<nlohmann::json> check_event_frame(const SyncEvent& event) {
    TRY(check_plain_id(event.client_op_id, "op id"));
    TRY(check_plain_id(event.entity_id, "entity id"));
    static constexpr std::array<std::string_view, 3> kEntityTypes{"item", "space", "space_type"};
    if (std::find(kEntityTypes.begin(), kEntityTypes.end(), event.entity_type) == kEntityTypes.end())
        return Error("entity type " + event.entity_type, ErrorKind::NewerSyncEvent);
    if (event.op_type.substr(0, event.op_type.find('.')) != event.entity_type)
        return Error("entity type " + event.entity_type + " does not match the op type", ErrorKind::BadSyncEvent);
    auto payload = event.payload.parse();
    if (!payload)
        return Error("read sync event payload", std::move(payload).error()).with_kind(ErrorKind::BadSyncEvent);
    if (!payload->is_object()) return Error("payload is not an object", ErrorKind::BadSyncEvent);
    return std::move(*payload);
}

// The server's history changed under this device: nothing of the page applies.
Error history_changed_error(std::int64_t seq, std::int64_t cursor) {
    return Error(fmt::format(fmt::runtime(kSyncHistoryChangedMessage), seq, cursor));
}

// What the first look at a page decided for one event.
enum class Seen : unsigned char {
    New,   // to apply
    Read,  // read before: skipped
    Own,   // this device's own change coming back: in the store already
};

// The page in one transaction. Without `careful`, a record that fails makes
// the attempt give up with nothing written (none is returned): the caller
// applies the page again, carefully.
Result<std::optional<PulledPageOutcome>> apply_page_once(LocalStore& store, const SyncSignIn* sign_in,
                                                         std::span<const PulledSyncEvent> events,
                                                         PulledAssetFiles* files, RecordCare care) {
    auto db = TRY(store.lock());
    TRY(require_database_in_place(db));
    // Immediate: the cursor is read inside the transaction that moves it, so
    // no other connection can move it in between.
    auto tx = TRY(context(sql::Transaction::begin(*db, sql::Transaction::Kind::Immediate),
                          "begin apply sync events transaction"));
    if (sign_in) TRY(check_sync_sign_in(db, *sign_in));
    const std::int64_t stored = TRY(read_sync_state(db)).last_pulled_server_seq;
    PulledPageOutcome outcome{.cursor = stored, .refused = {}, .newer_version = {}, .held = {}};
    const ReadPages read = TRY(ReadPages::load(db));
    // Read pages reach above the cursor only after a page stopped early
    // before a newer version's event.
    const bool read_above_cursor = read.highest() && *read.highest() > stored;

    auto in_journal = [&](const SyncEvent& event) -> Result<bool> {
        auto stmt = TRY(db->prepare_cached("select 1 from op_log where client_op_id = ?1 limit 1"));
        TRY(stmt.bind_in_place(1, event.client_op_id));
        return stmt.step();
    };
    auto refused_before = [&](const SyncEvent& event) -> Result<bool> {
        auto stmt = TRY(db->prepare_cached("select 1 from sync_refused_events where client_op_id = ?1 limit 1"));
        TRY(stmt.bind_in_place(1, event.client_op_id));
        return stmt.step();
    };
    // The acknowledgement's sequence may have been wrong; the page's is the server's own.
    auto take_server_seq = [&](const SyncEvent& event) -> Result<void> {
        if (!event.server_seq) return ok();
        auto stmt = TRY(db->prepare_cached(
            "update op_log set server_seq = ?1 where client_op_id = ?2 and sync_status = 'synced' and "
            "server_seq is not ?1"));
        TRY(stmt.bind(1, *event.server_seq));
        TRY(stmt.bind_in_place(2, event.client_op_id));
        return stmt.run();
    };

    // First every event's place: what lies at or below the cursor must have
    // been read, and this device's own events give their journal entries
    // their sequence before any other event meets the conflict rule.
    std::vector<Seen> seen(events.size(), Seen::New);
    std::size_t replayed = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const PulledSyncEvent& pulled = events[i];
        const SyncEvent& event = pulled.event;
        if (event.server_seq && *event.server_seq <= stored) {
            const bool known = TRY(context(in_journal(event), "check local sync event")) ||
                               TRY(context(refused_before(event), "check refused sync event")) ||
                               TRY(read.was_read(db, *event.server_seq, event.client_op_id));
            if (!known) return history_changed_error(*event.server_seq, stored);
            seen[i] = Seen::Read;
            ++replayed;
            continue;
        }
        if (read_above_cursor && event.server_seq && TRY(read.holds(db, *event.server_seq, event.client_op_id))) {
            seen[i] = Seen::Read;
            ++replayed;
            continue;
        }
        if (pulled.unreadable || event.payload_version > kPayloadVersion) continue;
        if (TRY(context(in_journal(event), "check local sync event"))) {
            seen[i] = Seen::Own;
            TRY(context(take_server_seq(event), "take the pulled server seq of a local sync event"));
        }
    }

    WaitingChanges waiting = TRY(WaitingChanges::load(db));
    const std::int64_t now = waiting_clock_now();
    auto refuse = [&](const PulledSyncEvent& pulled, std::string reason) -> Result<void> {
        auto refused = refusal_of(pulled, std::move(reason));
        TRY(record_refused_sync_event(db, refused));
        outcome.refused.push_back(std::move(refused));
        return ok();
    };
    // Held, or refused past the bound of what waits.
    auto held = [&](std::size_t at, std::optional<std::string> no_room) -> Result<void> {
        if (no_room) return refuse(events[at], std::move(*no_room));
        outcome.held.push_back(at);
        return ok();
    };

    std::vector<std::pair<std::int64_t, std::string_view>> read_now;
    read_now.reserve(events.size());
    std::optional<std::int64_t> stopped_at;  // the sequence of a newer version's event
    std::size_t next = 0;
    for (; next < events.size(); ++next) {
        const PulledSyncEvent& pulled = events[next];
        const SyncEvent& event = pulled.event;
        if (seen[next] == Seen::Read) {
            // Applied by an earlier page that stopped before a newer version's event.
            outcome.cursor = std::max(outcome.cursor, *event.server_seq);
            continue;
        }
        if (pulled.unreadable) {
            TRY(refuse(pulled, *pulled.unreadable));
        } else if (event.payload_version > kPayloadVersion) {
            outcome.newer_version = fmt::format("payload version {}", event.payload_version);
            stopped_at = event.server_seq;
            break;
        } else if (seen[next] == Seen::Own) {
            // In the store already.
        } else if (event.entity_type == "item" && waiting.waits(event.entity_id)) {
            auto no_room = TRY(waiting.join(db, pulled));
            TRY(held(next, std::move(no_room)));
        } else {
            auto applied = apply_record(db, care, [&] { return apply_pulled_event(db, event, files); });
            if (!applied && applied.error().is(ErrorKind::AwaitingFile) && event.entity_type == "item") {
                auto no_room = TRY(waiting.begin(db, pulled, applied.error().joined(), now));
                TRY(held(next, std::move(no_room)));
            } else if (!applied) {
                if (!is_record_failure(applied.error())) return std::move(applied).error();
                if (care == RecordCare::Quick) return std::optional<PulledPageOutcome>();
                if (applied.error().is(ErrorKind::NewerSyncEvent)) {
                    outcome.newer_version = applied.error().joined();
                    stopped_at = event.server_seq;
                    break;
                }
                TRY(refuse(pulled, applied.error().joined()));
            }
        }
        if (event.server_seq) {
            read_now.emplace_back(*event.server_seq, event.client_op_id);
            if (*event.server_seq > outcome.cursor) outcome.cursor = *event.server_seq;
        }
    }
    // After a stop the cursor stays below what was not read yet, whatever
    // the page's order: an update goes on from there, past what was read.
    if (next < events.size()) {
        std::optional<std::int64_t> lowest = stopped_at;
        for (std::size_t i = next; i < events.size(); ++i)
            if (seen[i] != Seen::Read && events[i].event.server_seq)
                lowest = std::min(lowest.value_or(*events[i].event.server_seq), *events[i].event.server_seq);
        if (lowest) outcome.cursor = std::max(stored, std::min(outcome.cursor, *lowest - 1));
    }

    TRY(ReadPages::record(db, read_now));
    TRY(set_sync_state_value(db, kLastPulledServerSeqKey, std::to_string(outcome.cursor)));
    TRY(context(tx.commit(), "commit apply sync events transaction"));
    for (const auto& refused : outcome.refused) log_refused_sync_event(refused);
    if (replayed > 0)
        log_message(LogLevel::Debug, kSyncLogTarget,
                    fmt::format("Cloud Sync skipped remote events read before count={} cursor={}", replayed, stored));
    if (!outcome.held.empty())
        log_message(
            LogLevel::Info, kSyncLogTarget,
            fmt::format("Cloud Sync keeps remote events waiting for their files count={}", outcome.held.size()));
    return std::optional<PulledPageOutcome>(std::move(outcome));
}

}  // namespace

Result<void> apply_pulled_event(DbLock& db, const SyncEvent& event, PulledAssetFiles* files) {
    auto operation = find_event_operation(event.op_type);
    if (!operation) return Error("op type " + event.op_type, ErrorKind::NewerSyncEvent);
    auto payload = TRY(check_event_frame(event));
    return operation(db, event, payload, files);
}

namespace {

Result<PulledPageOutcome> apply_page(LocalStore& store, const SyncSignIn* sign_in,
                                     std::span<const PulledSyncEvent> events, PulledAssetFiles* files) {
    if (auto outcome = TRY(apply_page_once(store, sign_in, events, files, RecordCare::Quick)))
        return std::move(*outcome);
    return std::move(*TRY(apply_page_once(store, sign_in, events, files, RecordCare::Careful)));
}

}  // namespace

Result<PulledPageOutcome> apply_pulled_sync_events(LocalStore& store, const SyncSignIn* sign_in,
                                                   std::span<const PulledSyncEvent> events, PulledAssetFiles* files) {
    return apply_page(store, sign_in, events, files);
}

Result<std::int64_t> apply_sync_events(LocalStore& store, const std::vector<SyncEvent>& events) {
    std::vector<PulledSyncEvent> pulled(events.begin(), events.end());
    auto outcome = TRY(apply_page(store, nullptr, pulled, nullptr));
    if (outcome.newer_version) return Error(std::string(kNewerVersionSyncMessage), ErrorKind::NewerSyncEvent);
    return outcome.cursor;
}

}  // namespace marlinde
