/*
 * Defines how the version information and the outcome of an update check appear as JSON. Each
 * record has one spec pairing JSON names with members, and the writers at the top look these specs
 * up by type. The check result is the exception: it is a variant, so its writer adds an
 * `available` flag by hand and lets the matching spec fill in the rest of the same object.
 */
#include "desktop_services/updates/update_json.hpp"

#include "core/json/json_text.hpp"

namespace marlinde {

// Stands in the outer namespace while the other specs are in `updates`. The names on the left are
// what readers of the JSON see, so a member can be renamed freely but a name can't.
const json::RecordSpec<AppVersionInfo>& json_record_spec(std::type_identity<AppVersionInfo>) {
    using V = AppVersionInfo;
    static const json::RecordSpec<V> spec{"AppVersionInfo",
                                          {
                                              json::field("version", &V::version),
                                              json::field("channel", &V::channel),
                                              json::field("appName", &V::app_name),
                                              json::field("appIdentifier", &V::app_identifier),
                                              json::field("appSlug", &V::app_slug),
                                              json::field("updaterEndpoint", &V::updater_endpoint),
                                          }};
    return spec;
}

}  // namespace marlinde

namespace marlinde::updates {

std::string write_app_version_info_json(const AppVersionInfo& info) { return json::write_text(info); }

// Both outcomes become one flat object told apart by `available`, which is written first. With no
// update and version 0.3.0 running, the text is {"available":false,"currentVersion":"0.3.0"}.
std::string write_update_check_result_json(const AppUpdateCheckResult& result) {
    std::string out;
    json::JsonObjectWriter object(out);
    if (const auto* none = std::get_if<AppUpdateUnavailable>(&result)) {
        object.boolean("available", false);
        json::spec_of<AppUpdateUnavailable>().write_members(*none, object);
    } else {
        // The flag isn't a member of either record, so the specs don't know it; std::get would
        // throw if the variant ever held a further alternative.
        object.boolean("available", true);
        json::spec_of<AppUpdateAvailable>().write_members(std::get<AppUpdateAvailable>(result), object);
    }
    // Ends the object in `out`, so it has to run after the last member and before the text is
    // returned.
    object.close();
    return out;
}

// Fills the spec from kUpdateDownloadPlatforms, so a platform added to that table gets its JSON
// text without a change here. The table holds value then text, while the spec wants text then
// value, hence the swap.
const json::EnumSpec<UpdateDownloadPlatform>& json_enum_spec(std::type_identity<UpdateDownloadPlatform>) {
    static const json::EnumSpec<UpdateDownloadPlatform> spec = [] {
        std::vector<std::pair<std::string_view, UpdateDownloadPlatform>> values;
        for (const auto& [value, text] : kUpdateDownloadPlatforms) values.emplace_back(text, value);
        return json::EnumSpec<UpdateDownloadPlatform>("UpdateDownloadPlatform", std::move(values));
    }();
    return spec;
}

// `platform` is written through the enum spec above, as its text rather than a number.
const json::RecordSpec<UpdateDownload>& json_record_spec(std::type_identity<UpdateDownload>) {
    using D = UpdateDownload;
    static const json::RecordSpec<D> spec{"UpdateDownload",
                                          {
                                              json::field("label", &D::label),
                                              json::field("platform", &D::platform),
                                              json::field("url", &D::url),
                                          }};
    return spec;
}

// Carries no flag of its own; written alone, this record would not say that no update is
// available.
const json::RecordSpec<AppUpdateUnavailable>& json_record_spec(std::type_identity<AppUpdateUnavailable>) {
    using U = AppUpdateUnavailable;
    static const json::RecordSpec<U> spec{"AppUpdateUnavailable",
                                          {
                                              json::field("currentVersion", &U::current_version),
                                          }};
    return spec;
}

// `downloads` nests the UpdateDownload records. Only `date` is registered to be left out, so
// without a publication time the key is missing from the object altogether.
const json::RecordSpec<AppUpdateAvailable>& json_record_spec(std::type_identity<AppUpdateAvailable>) {
    using A = AppUpdateAvailable;
    static const json::RecordSpec<A> spec{"AppUpdateAvailable",
                                          {
                                              json::field("currentVersion", &A::current_version),
                                              json::field("version", &A::version),
                                              json::field("notes", &A::notes),
                                              json::field("canInstallInApp", &A::can_install_in_app),
                                              json::field("downloads", &A::downloads),
                                              json::field_omitted_when_absent("date", &A::date),
                                          }};
    return spec;
}

}  // namespace marlinde::updates
