#pragma once
// Attachment files that the server did not give right (no file, or bytes
// that do not match the record), counted by passes in a row. A server's
// glitch must not lose a change: the pass fails and the next one asks again,
// and only a file that keeps failing gets its record refused.
#include <map>
#include <string>

#include "core/error.hpp"
#include "core/store.hpp"
#include "core/store_facade/sync/sync_state.hpp"

namespace marlinde {

// Passes in a row on which a file came wrong before its record is refused.
inline constexpr int kAssetFetchAttempts = 3;

// By asset id: the passes in a row on which its file came wrong.
using AssetFetchFailures = std::map<std::string, int, std::less<>>;

Result<AssetFetchFailures> load_asset_fetch_failures(LocalStore& store);
// Replaces the stored counts, while `sign_in` lasts.
Result<void> store_asset_fetch_failures(LocalStore& store, const SyncSignIn& sign_in,
                                        const AssetFetchFailures& failures);

}  // namespace marlinde
