/*
 * Reads a snapshot in two passes. The first decodes the frame and keeps each list element as raw
 * JSON text; the second decodes those texts one by one, so a bad record is noted without losing
 * its neighbours. Space types come first, then spaces, then items, and an unknown enumeration text
 * ends the second pass at once.
 */
#include "core/records/pulled_snapshot.hpp"

#include "core/json/json_error.hpp"
#include "core/json/record_description.hpp"
#include "core/records/sync_json.hpp"

namespace marlinde {
namespace {

// Raw elements let the frame be read even when a record inside it could not be decoded.
struct SnapshotFrame {
    std::int64_t payload_version = 0;
    std::string created_at;
    std::vector<json::RawJsonText> space_types;
    std::vector<json::RawJsonText> spaces;
    std::vector<json::RawJsonText> items;
};

// The snapshot's own form, the lists kept apart.
const json::RecordSpec<SnapshotFrame>& json_record_spec(std::type_identity<SnapshotFrame>) {
    static const json::RecordSpec<SnapshotFrame> spec = sync_snapshot_members<SnapshotFrame>();
    return spec;
}

// Reads each record of `raws` into `out`; false once a newer version's
// record stopped the reading.
template <class T>
bool read_records(const std::vector<json::RawJsonText>& raws, std::string_view entity_type, std::vector<T>& out,
                  PulledSnapshot& pulled) {
    out.reserve(raws.size());
    for (const auto& raw : raws) {
        auto record = json::read_text<T>(raw.text);
        if (record) {
            out.push_back(std::move(*record));
            continue;
        }
        // Checked before the record is noted as unreadable: an unknown enumeration text stops
        // everything, whereas other errors cost one record.
        if (json::json_error_kind(record.error()) == json::JsonErrorKind::UnknownValue) {
            pulled.newer_version = std::string(entity_type) + " " + record.error().joined();
            return false;
        }
        // A best effort that stays empty when the record is not an object, has no id, or has one
        // that cannot be read as a string.
        std::string id;
        if (auto member = json::raw_object_member(raw.text, "id"))
            if (auto text = json::read_text<std::string>(*member)) id = std::move(*text);
        pulled.unreadable.push_back({std::string(entity_type), std::move(id),
                                     "decode snapshot " + std::string(entity_type) + ": " + record.error().joined()});
    }
    return true;
}

}  // namespace

Result<PulledSnapshot> read_pulled_snapshot(std::string_view text) {
    auto frame = TRY(context(json::read_text<SnapshotFrame>(text), std::string(kUnreadableSnapshotMessage)));
    PulledSnapshot pulled;
    pulled.snapshot.payload_version = frame.payload_version;
    pulled.snapshot.created_at = std::move(frame.created_at);
    // The && keeps later lists unread once a newer version's record is met. The result is still a
    // success, so callers must look at newer_version before using the records.
    if (read_records(frame.space_types, "space_type", pulled.snapshot.space_types, pulled) &&
        read_records(frame.spaces, "space", pulled.snapshot.spaces, pulled))
        read_records(frame.items, "item", pulled.snapshot.items, pulled);
    return pulled;
}

}  // namespace marlinde
