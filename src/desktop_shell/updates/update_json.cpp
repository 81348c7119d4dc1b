/*
 * Writes the version and update answers as JSON objects, adding each member to a string in the
 * order of the calls. The update check has two shapes, told apart by "available": the unavailable
 * one carries only the current version besides.
 */
#include "desktop_shell/updates/update_json.hpp"

#include "core/json/json_text.hpp"

namespace marlinde::updates {

std::string write_app_version_info_json(const AppVersionInfo& info) {
    std::string out;
    JsonObjectWriter object(out);
    object.string("version", info.version);
    object.string("channel", info.channel);
    object.string("appName", info.app_name);
    object.string("appIdentifier", info.app_identifier);
    object.string("appSlug", info.app_slug);
    object.string("updaterEndpoint", info.updater_endpoint);
    object.close();
    return out;
}

// Appends to the caller's string instead of returning one, so that a download can be written
// straight into the enclosing array.
void append_update_download_json(std::string& out, const UpdateDownload& download) {
    JsonObjectWriter object(out);
    object.string("label", download.label);
    object.string("platform", to_text(download.platform));
    object.string("url", download.url);
    object.close();
}

std::string write_update_check_result_json(const AppUpdateCheckResult& result) {
    std::string out;
    JsonObjectWriter object(out);
    if (const auto* none = std::get_if<AppUpdateUnavailable>(&result)) {
        object.boolean("available", false);
        object.string("currentVersion", none->current_version);
    } else {
        // The variant was found not to hold AppUpdateUnavailable, so this get is expected to
        // succeed; it throws std::bad_variant_access otherwise.
        const auto& update = std::get<AppUpdateAvailable>(result);
        object.boolean("available", true);
        object.string("currentVersion", update.current_version);
        object.string("version", update.version);
        object.string("notes", update.notes);
        object.boolean("canInstallInApp", update.can_install_in_app);
        append_json_array(object.member("downloads"), update.downloads,
                          [](const UpdateDownload& d, std::string& o) { append_update_download_json(o, d); });
        // An update without a date has no "date" key at all, rather than a null.
        if (update.date) object.string("date", *update.date);
    }
    object.close();
    return out;
}

}  // namespace marlinde::updates
