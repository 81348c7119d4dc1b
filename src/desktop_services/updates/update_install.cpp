/*
 * Carries a found update from the pending slot to a restarted program: fetch, signature check,
 * file replacement, restart. Each step returns early on failure, so the AppImage is touched only
 * after verification has produced a VerifiedPackage.
 */
#include "desktop_services/updates/update_install.hpp"

#include "desktop_services/updates/appimage_install.hpp"
#include "desktop_services/updates/minisign.hpp"
#include "desktop_services/updates/update_url.hpp"
#include "net/http_status.hpp"

namespace marlinde::updates {

Result<VerifiedPackage> download_update_package(net::HttpTransport& transport, const UpdaterSettings& settings,
                                                const FoundUpdate& update) {
    // The URL comes from the feed, so it is checked again here before any request; loopback HTTP
    // passes only when the settings allow it.
    auto url = parse_absolute_url(update.package.url);
    if (!url || !is_secure_updater_url(*url, settings.allow_loopback_http))
        return Error("the update package URL must be an HTTPS URL");
    net::HttpRequest request{
        .method = net::HttpMethod::Get,
        .url = update.package.url,
        .headers = {{"Accept", "application/octet-stream"}},
        .body = {},
        .limits = {.body = std::chrono::minutes(30), .max_body_bytes = net::max_update_download_bytes}};
    auto reply = transport.send(request);
    if (!reply) return Error("the update could not be downloaded", std::move(reply.error()));
    // Tested before the body, so a 404 whose body broke off is still reported as a 404.
    if (!net::is_success_status(reply->status))
        return Error("Download request failed with status: " + net::http_status_text(reply->status));
    if (!reply->body) return Error("the update download broke off", std::move(reply->body.error()));
    return verify_update_package(std::move(*reply->body), update.package.signature, settings.public_key);
}

Result<void> install_update(PendingUpdate& pending, net::HttpTransport& transport, const UpdaterSettings& settings,
                            const Result<std::filesystem::path>& target, AppRestarter& restarter) {
    // Asked first: without it the download could never be checked, and the
    // pending update stays for a later try.
    TRY(require_signature_library());
    // Moved out in a block of its own, which releases the lock before the download that may take
    // up to 30 minutes. The slot is already empty by then, so a failed install needs a new check.
    std::optional<FoundUpdate> update;
    {
        auto slot = TRY(pending.lock(kPendingUpdatePoisoned));
        update = std::exchange(*slot, std::nullopt);
    }
    if (!update) return Error("there is no pending update");
    // Without an AppImage to replace there is nothing to download for.
    if (!target) return target.error();
    const VerifiedPackage package = TRY(download_update_package(transport, settings, *update));
    TRY(install_appimage(package, *target));
    // Must come last, since a real restart doesn't return; `ok` is reached with a restarter that
    // does.
    restarter.restart(*target);
    return ok();
}

}  // namespace marlinde::updates
