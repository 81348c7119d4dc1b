#pragma once
// The asset write guard of a change that writes attachment files.
#include "core/assets/asset_write_guard.hpp"
#include "core/change_transaction.hpp"
#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

// The guard; when it cannot be had because the profile's folder is gone (its
// lock file lies there), the change is refused as every write into a moved or
// removed database is. The database is looked at only then: the change's own
// transaction looks at it once more in any case.
inline Result<AssetWriteGuard> acquire_asset_change_guard(LocalStore& store) {
    auto guard = acquire_asset_write_guard(store);
    if (guard) return guard;
    auto db = TRY(store.lock());
    TRY(require_database_in_place(db));
    return guard;
}

}  // namespace marlinde
