/*
 * Writes operations to the op_log table as pending rows and reads back the asset paths that such
 * rows name. The readers take paths out of the stored JSON payloads, so a change to the "assets"
 * or "relativePath" keys must be made in the writers of those payloads and here together.
 */
#include "core/journal.hpp"

#include <vector>

#include "core/ids.hpp"
#include "core/json/json_text.hpp"
#include "core/timestamps.hpp"

namespace marlinde {

Result<void> append_op_log_entry(DbLock& db, std::string_view entity_type, std::string_view entity_id,
                                 std::string_view op_type, nlohmann::json payload, std::int64_t payload_version) {
    std::string id = make_id("op", IdForm::Compact);
    std::string payload_text = json::to_compact_json(payload);
    std::string created_at = now_timestamp();
    // Preparing, binding and running share one lambda, so that a failure in any of them gets the
    // same context below.
    auto insert = [&]() -> Result<void> {
        // ?1 appears twice: a new entry's client_op_id equals its id.
        auto stmt = TRY(db->prepare_cached(
            "insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, client_op_id, "
            "payload_version, sync_status) values (?1, ?2, ?3, ?4, ?5, ?6, ?1, ?7, 'pending')"));
        TRY(stmt.bind_values(std::string_view(id), entity_type, entity_id, op_type, std::string_view(payload_text),
                             std::string_view(created_at), payload_version));
        return stmt.run();
    };
    return context(insert(), [&] { return "insert op " + std::string(op_type); });
}

Result<PathSet> load_pending_sync_asset_paths(DbLock& db) {
    auto stmt = TRY(context(db->prepare("select payload from op_log where sync_status = 'pending' "
                                        "and op_type in ('item.create', 'item.attach_assets')"),
                            "prepare pending sync asset paths query"));
    // Every payload is read before any is decoded.
    std::vector<std::string> payloads;
    while (TRY(context(stmt.step(), "query pending sync asset paths")))
        payloads.push_back(TRY(context(stmt.row().text_at(0), "map pending sync asset payloads")));

    PathSet paths;
    for (const auto& text : payloads) {
        auto payload = TRY(context(json::parse_json(text), "decode pending sync asset payload"));
        // Valid JSON of another shape is skipped, whereas text that does not parse fails the whole
        // load.
        if (!payload.is_object()) continue;
        auto assets = payload.find("assets");
        if (assets == payload.end() || !assets->is_array()) continue;
        for (const auto& asset : *assets) {
            if (!asset.is_object()) continue;
            auto path = asset.find("relativePath");
            if (path != asset.end() && path->is_string()) paths.insert(path->get<std::string>());
        }
    }
    return paths;
}

// Reads and parses the matching pending payloads on each call; to test many paths, load the set
// once. The comparison is exact, with no folding of case or separators.
Result<bool> is_pending_sync_asset_path(DbLock& db, std::string_view relative_path) {
    auto paths = TRY(load_pending_sync_asset_paths(db));
    return paths.contains(std::string(relative_path));
}

}  // namespace marlinde
