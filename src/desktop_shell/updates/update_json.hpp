#pragma once
// Compact JSON of the version and update answers, keys in record order.
#include <string>

#include "core/profile.hpp"
#include "desktop_shell/updates/update_records.hpp"

namespace marlinde::updates {

std::string write_app_version_info_json(const AppVersionInfo& info);
void append_update_download_json(std::string& out, const UpdateDownload& download);
std::string write_update_check_result_json(const AppUpdateCheckResult& result);

}  // namespace marlinde::updates
