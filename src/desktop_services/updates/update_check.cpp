/*
 * Runs one update check from settings to the answer for the page. The endpoint is validated before
 * anything is sent, then the feed is fetched, parsed and matched against the running version and
 * platform keys. Each failure returns early, so the shared pending update is touched only in the
 * last step. The answer starts as "unavailable" and is replaced when a newer version was found.
 */
#include "desktop_services/updates/update_check.hpp"

#include "desktop_services/updates/update_downloads.hpp"
#include "desktop_services/updates/update_url.hpp"
#include "net/http_status.hpp"

namespace marlinde::updates {
namespace {

// 204 (no update) gives nothing.
Result<std::optional<std::string>> fetch_feed(net::HttpTransport& transport, const std::string& endpoint) {
    net::HttpRequest request{.method = net::HttpMethod::Get,
                             .url = endpoint,
                             .headers = {{"Accept", "application/json"}},
                             .body = {},
                             .limits = {.max_body_bytes = net::max_update_feed_bytes}};
    auto reply = transport.send(request);
    if (!reply) return Error("the update feed could not be fetched", std::move(reply.error()));
    // 204 is itself a 2xx status, so it must be handled first; otherwise its empty body would go
    // to the feed parser.
    if (reply->status == 204) return std::optional<std::string>();
    if (!net::is_success_status(reply->status))
        return Error("the update feed answered " + net::http_status_text(reply->status));
    // The body carries its own result, as reading it can fail after the status arrived; a bad
    // status is reported first.
    if (!reply->body) return Error("the update feed could not be read", std::move(reply->body.error()));
    return std::optional<std::string>(std::move(*reply->body));
}

// Returns nothing both for a 204 and when select_update finds nothing to offer; neither is an
// error.
Result<std::optional<FoundUpdate>> find_update(net::HttpTransport& transport, const UpdaterSettings& settings,
                                               const std::string& endpoint) {
    auto body = TRY(fetch_feed(transport, endpoint));
    if (!body) return std::optional<FoundUpdate>();
    const UpdateFeed feed = TRY(parse_update_feed(*body));
    auto found = TRY(select_update(feed, settings.version, settings.feed_platform_keys));
    if (!found) return found;
    // The package URL comes from the feed and may name another host, so it gets the same check as
    // the endpoint. An unusable one fails the check now rather than during an install.
    auto package_url = parse_absolute_url(found->package.url);
    if (!package_url) return Error("the update feed's package URL is not valid: " + package_url.error().message());
    if (!is_secure_updater_url(*package_url, settings.allow_loopback_http))
        return Error("the update feed's package URL must use HTTPS");
    return found;
}

}  // namespace

// Copies from the update, which the caller still has to store. Missing notes become an empty
// string, while a missing date stays missing.
AppUpdateAvailable build_update_available_result(const FoundUpdate& update, std::vector<UpdateDownload> downloads,
                                                 bool can_install_in_app) {
    return {
        .current_version = update.current_version,
        .version = update.version,
        .notes = update.notes.value_or(""),
        .can_install_in_app = can_install_in_app,
        .downloads = std::move(downloads),
        .date = update.published ? std::optional(display_publication_time(*update.published)) : std::nullopt,
    };
}

Result<AppUpdateCheckResult> check_for_update(net::HttpTransport& transport, const UpdaterSettings& settings,
                                              PendingUpdate& pending, bool can_install_in_app) {
    const AppVersionInfo info = current_app_version_info(settings);
    auto endpoint = parse_absolute_url(info.updater_endpoint);
    if (!endpoint)
        return Error("invalid Marlinde update endpoint " + info.updater_endpoint + ": " + endpoint.error().message());
    if (!is_secure_updater_url(*endpoint, settings.allow_loopback_http))
        return Error("the update endpoint must use HTTPS: " + info.updater_endpoint);

    // The request runs before the lock is taken, so a slow feed does not block other users of the
    // pending update.
    std::optional<FoundUpdate> found = TRY(find_update(transport, settings, info.updater_endpoint));
    AppUpdateCheckResult result = AppUpdateUnavailable{info.version};
    if (found) {
        std::vector<UpdateDownload> downloads;
        // Without a download platform the list stays empty, yet the update is still offered.
        if (settings.download_platform)
            downloads =
                list_update_downloads(settings.update_base, info.channel, found->version, *settings.download_platform);
        result = build_update_available_result(*found, std::move(downloads), can_install_in_app);
    }
    // The result is complete by now, which matters because the next line moves found away.
    auto slot = TRY(pending.lock(kPendingUpdatePoisoned));
    *slot = std::move(found);  // an earlier pending update is dropped either way
    return result;
}

}  // namespace marlinde::updates
