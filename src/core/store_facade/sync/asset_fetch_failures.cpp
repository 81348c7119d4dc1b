/*
 * Keeps the failure counts as one JSON object under a single sync state key. Loading is lenient: a
 * missing key, or text that is not a JSON object, gives an empty map. Storing writes the whole
 * object anew in a transaction that first checks the sign-in, so an id left out of the map loses
 * its count.
 */
#include "core/store_facade/sync/asset_fetch_failures.hpp"

#include <nlohmann/json.hpp>

#include "core/change_transaction.hpp"
#include "core/json/json_text.hpp"

namespace marlinde {

Result<AssetFetchFailures> load_asset_fetch_failures(LocalStore& store) {
    auto db = TRY(store.lock());
    auto text = TRY(read_sync_state_value(db, kFailedAssetFetchesKey));
    AssetFetchFailures failures;
    if (!text) return failures;
    // Written by this program alone; anything else counts as nothing yet.
    auto value = json::parse_json(*text);
    if (!value || !value->is_object()) return failures;
    // Entries are judged one by one: {"a":2,"b":"x"} loads as a = 2 and b is skipped.
    for (const auto& [id, count] : value->items())
        if (count.is_number_integer()) failures.emplace(id, count.get<int>());
    return failures;
}

Result<void> store_asset_fetch_failures(LocalStore& store, const SyncSignIn& sign_in,
                                        const AssetFetchFailures& failures) {
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [id, count] : failures) value[id] = count;
    const std::string text = json::to_compact_json(value);
    auto db = TRY(store.lock());
    return run_change_transaction(db, "record failed sync asset fetches transaction", [&]() -> Result<void> {
        TRY(check_sync_sign_in(db, sign_in));
        return set_sync_state_value(db, kFailedAssetFetchesKey, text);
    });
}

}  // namespace marlinde
