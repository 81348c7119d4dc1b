#pragma once
// Compact JSON of the version and update answers, keys in record order.
#include <string>
#include <type_traits>

#include "core/json/record_description.hpp"
#include "core/profile.hpp"
#include "desktop_services/updates/update_records.hpp"

namespace marlinde {

const json::RecordSpec<AppVersionInfo>& json_record_spec(std::type_identity<AppVersionInfo>);

}  // namespace marlinde

namespace marlinde::updates {

std::string write_app_version_info_json(const AppVersionInfo& info);
// `available` first, then the members of the answer it tells apart.
std::string write_update_check_result_json(const AppUpdateCheckResult& result);

const json::EnumSpec<UpdateDownloadPlatform>& json_enum_spec(std::type_identity<UpdateDownloadPlatform>);
const json::RecordSpec<UpdateDownload>& json_record_spec(std::type_identity<UpdateDownload>);
const json::RecordSpec<AppUpdateUnavailable>& json_record_spec(std::type_identity<AppUpdateUnavailable>);
const json::RecordSpec<AppUpdateAvailable>& json_record_spec(std::type_identity<AppUpdateAvailable>);

}  // namespace marlinde::updates
