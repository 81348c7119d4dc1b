/*
 * Turns an event that cannot be applied into a RefusedSyncEvent, which one function stores and
 * another logs. Storing works on the caller's connection and opens no transaction, so a rollback
 * there takes back the row, the trimming and the count together, but not a log line. The table
 * gets the texts unescaped with only the reason shortened, while the log gets each text escaped
 * and cut.
 */
#include "core/store_facade/sync_apply/refused_events.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// At most kMostReasonCharacters characters of the reason, cut between characters.
std::string_view kept_reason(std::string_view reason) {
    // Counts the bytes that start a character, so 1000 two-byte letters are kept whole as 2000
    // bytes; the cut falls where the 1001st would start.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < reason.size(); ++at) {
        if ((static_cast<unsigned char>(reason[at]) & 0xc0) == 0x80) continue;
        if (++characters > kMostReasonCharacters) return reason.substr(0, at);
    }
    return reason;
}

}  // namespace

std::string shown_peer_text(std::string_view text) {
    constexpr std::size_t kMostBytes = 300;
    // text[cut] is the first byte left out. With a two-byte letter at 299 and 300 it is a
    // continuation byte, so the cut steps back to 299 and drops the letter whole.
    std::size_t cut = std::min(text.size(), kMostBytes);
    // Never inside a UTF-8 sequence: the log line stays valid text.
    if (cut < text.size())
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    std::string out;
    for (char c : text.substr(0, cut)) {
        auto byte = static_cast<unsigned char>(c);
        // A newline becomes the four characters \x0a; bytes from 0x80 up pass, which keeps
        // multi-byte letters intact. The limit counts bytes before escaping, so the result can be
        // longer.
        if (byte < 0x20 || byte == 0x7f)
            out += fmt::format("\\x{:02x}", byte);
        else
            out += c;
    }
    if (cut < text.size()) out += "...";
    return out;
}

RefusedSyncEvent refusal_of(const PulledSyncEvent& pulled, std::string reason) {
    const SyncEvent& event = pulled.event;
    // An empty op id becomes no op id, so the log shows its placeholder instead of a blank.
    return RefusedSyncEvent{
        .client_op_id = event.client_op_id.empty() ? std::nullopt : std::optional<std::string>(event.client_op_id),
        .server_seq = event.server_seq,
        .op_type = event.op_type,
        .entity_type = event.entity_type,
        .entity_id = event.entity_id,
        .device_id = pulled.device_id,
        .reason = std::move(reason),
    };
}

Result<void> record_refused_sync_event(DbLock& db, const RefusedSyncEvent& refused) {
    auto insert = [&]() -> Result<void> {
        auto stmt = TRY(db->prepare_cached(
            "insert into sync_refused_events (client_op_id, server_seq, op_type, entity_type, entity_id, device_id, "
            "reason, refused_at) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
        TRY(stmt.bind(1, refused.client_op_id));
        if (refused.server_seq)
            TRY(stmt.bind(2, *refused.server_seq));
        else
            TRY(stmt.bind(2, sql::Null{}));
        TRY(stmt.bind_in_place(3, refused.op_type));
        TRY(stmt.bind_in_place(4, refused.entity_type));
        TRY(stmt.bind_in_place(5, refused.entity_id));
        TRY(stmt.bind(6, refused.device_id));
        TRY(stmt.bind(7, std::string_view(kept_reason(refused.reason))));
        TRY(stmt.bind(8, std::string_view(now_timestamp())));
        TRY(stmt.run());
        // A faulty peer may send refusals without end: the newest are kept.
        auto trim = TRY(db->prepare_cached("delete from sync_refused_events where id <= ?1"));
        // Row 1001 drops row 1 and leaves 2 to 1001. The id is read before the counter's insert
        // below, which could change last_insert_rowid().
        TRY(trim.bind(1, db->last_insert_rowid() - static_cast<std::int64_t>(kKeptRefusals)));
        TRY(trim.run());
        // The first refusal stores '1'; later ones add to it as a number and store text again.
        // Trimming never lowers it.
        return db->run(
            "insert into sync_state (key, value) values (?1, '1') on conflict(key) do update set value = "
            "cast(cast(value as integer) + 1 as text)",
            kRefusedEventCountKey);
    };
    return context(insert(), "record refused sync event");
}

void log_refused_sync_event(const RefusedSyncEvent& refused) {
    // Each text is cut on its own, so a long op id cannot crowd out the reason at the end.
    log_message(LogLevel::Warn, kSyncLogTarget,
                fmt::format("Cloud Sync refused a remote event op_id={} server_seq={} op_type={} entity_id={} "
                            "device={} reason={}",
                            shown_peer_text(refused.client_op_id.value_or("<none>")),
                            refused.server_seq ? std::to_string(*refused.server_seq) : std::string("<none>"),
                            shown_peer_text(refused.op_type), shown_peer_text(refused.entity_id),
                            shown_peer_text(refused.device_id.value_or("<unknown>")), shown_peer_text(refused.reason)));
}

}  // namespace marlinde
