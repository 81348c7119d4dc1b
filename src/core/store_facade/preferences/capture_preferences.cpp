/*
 * Reads and writes one row of app_settings that holds the capture preferences as JSON text. Both
 * directions pass the value through normalize_capture_preferences while the store lock is held, so
 * what callers get fits the spaces of that moment. Reading never writes the repaired value back;
 * writing stores it and returns the same value.
 */
#include "core/store_facade/preferences/capture_preferences.hpp"

#include <optional>
#include <string>

#include "core/change_transaction.hpp"
#include "core/queries.hpp"
#include "core/records/capture_json.hpp"
#include "core/timestamps.hpp"

namespace marlinde {
namespace {

// No row gives an empty optional, which the reader turns into the defaults; a value that cannot be
// read as text is an error.
Result<std::optional<std::string>> read_stored_text(DbLock& db) {
    auto stmt = TRY(db->prepare("select value from app_settings where key = ?1"));
    TRY(stmt.bind(1, kCapturePreferencesKey));
    if (!TRY(stmt.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(stmt.row().text_at(0)));
}

}  // namespace

CapturePreferences default_capture_preferences() {
    CapturePreferences preferences;
    preferences.default_mode = CaptureMode::Area;
    preferences.last_space_id = std::string(kGeneralSpaceId);
    preferences.pinned_space_ids.assign(kPinnedSpaceSlots, std::nullopt);
    return preferences;
}

Result<CapturePreferences> read_capture_preferences(LocalStore& store) {
    auto db = TRY(store.lock());
    auto stored = TRY(context(read_stored_text(db), "read capture preferences"));
    CapturePreferences preferences = default_capture_preferences();
    // Stored text replaces the defaults as a whole, and text that fails to decode is an error, not
    // a silent return to the defaults.
    if (stored)
        preferences =
            TRY(context(deserialize_capture_preferences(std::string_view(*stored)), "decode capture preferences"));
    return normalize_capture_preferences(db, std::move(preferences));
}

Result<CapturePreferences> write_capture_preferences(LocalStore& store, CapturePreferences preferences) {
    // One lock covers repair and write, so the spaces checked are those in force when the row is
    // stored.
    auto db = TRY(store.lock());
    TRY(require_database_in_place(db));
    auto repaired = TRY(normalize_capture_preferences(db, std::move(preferences)));
    std::string text = serialize_capture_preferences(repaired);  // a record always encodes
    std::string now = now_timestamp();
    auto write = [&]() -> Result<void> {
        // The key identifies a single row, so later writes replace its value and timestamp in
        // place.
        auto stmt =
            TRY(db->prepare("insert into app_settings (key, value, updated_at) values (?1, ?2, ?3) "
                            "on conflict(key) do update set value = excluded.value, updated_at = excluded.updated_at"));
        TRY(stmt.bind_values(kCapturePreferencesKey, std::string_view(text), std::string_view(now)));
        return stmt.run();
    };
    TRY(context(write(), "write capture preferences"));
    return repaired;
}

}  // namespace marlinde
