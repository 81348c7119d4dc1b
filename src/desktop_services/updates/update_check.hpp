#pragma once
// `check_for_update`: fetch the feed of the build's channel, offer its
// version when it is strictly newer, and keep what was found in the pending
// update for the install. A failed check leaves the pending update as it was.
#include <optional>

#include "core/error.hpp"
#include "core/guarded.hpp"
#include "desktop_services/updates/update_feed.hpp"
#include "desktop_services/updates/update_records.hpp"
#include "desktop_services/updates/updater_settings.hpp"
#include "net/http_transport.hpp"

namespace marlinde::updates {

// The update found by the last successful check, until an install takes it.
using PendingUpdate = Guarded<std::optional<FoundUpdate>>;

inline constexpr std::string_view kPendingUpdatePoisoned = "update state lock is poisoned";

// `can_install_in_app`: whether this program can replace itself with the
// update (it runs as an AppImage); otherwise the page offers the downloads.
AppUpdateAvailable build_update_available_result(const FoundUpdate& update, std::vector<UpdateDownload> downloads,
                                                 bool can_install_in_app);

// Errors: "invalid Marlinde update endpoint <endpoint>: <reason>", the
// updater's messages (feed unreachable, not HTTPS, a status other than 2xx or
// 204, an invalid feed, no package for this platform), and
// "update state lock is poisoned".
Result<AppUpdateCheckResult> check_for_update(net::HttpTransport& transport, const UpdaterSettings& settings,
                                              PendingUpdate& pending, bool can_install_in_app);

}  // namespace marlinde::updates
