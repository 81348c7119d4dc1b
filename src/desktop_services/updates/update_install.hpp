#pragma once
// `install_update`: take the pending update (it is gone afterwards, whatever
// happens), download its package, verify its signature, replace the running
// AppImage with it and restart into it.
#include <filesystem>

#include "core/error.hpp"
#include "desktop_services/updates/update_check.hpp"
#include "desktop_services/updates/update_package.hpp"
#include "net/http_transport.hpp"

namespace marlinde::updates {

// Starts the program anew from `program` (the desktop shell's restart). The
// real one does not return.
class AppRestarter {
public:
    virtual ~AppRestarter() = default;
    virtual void restart(const std::filesystem::path& program) = 0;
};

// GET of the package (Accept: application/octet-stream), capped at 512 MiB, then
// its signature check. A status outside 2xx fails with
// "Download request failed with status: <code> <reason>".
Result<VerifiedPackage> download_update_package(net::HttpTransport& transport, const UpdaterSettings& settings,
                                                const FoundUpdate& update);

// `target`: the running AppImage that the update replaces, or why there is
// none (appimage_install_target). Errors: "update state lock is poisoned",
// "there is no pending update", that reason, and the updater's messages.
Result<void> install_update(PendingUpdate& pending, net::HttpTransport& transport, const UpdaterSettings& settings,
                            const Result<std::filesystem::path>& target, AppRestarter& restarter);

}  // namespace marlinde::updates
