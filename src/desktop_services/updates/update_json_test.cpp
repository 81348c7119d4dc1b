/*
 * Compares the exact JSON text of the version and update answers, so a changed key name, key order
 * or added space fails.
 */
#include "desktop_services/updates/update_json.hpp"

#include <gtest/gtest.h>

#include "core/profile.hpp"

namespace marlinde::updates {
namespace {

TEST(UpdateJson, AnswersAreCompactWithKeysInRecordOrder) {
    // The base ends in a slash, and the endpoint still has just one slash before the channel.
    EXPECT_EQ(write_app_version_info_json(build_app_version_info("0.3.0", "stable", "https://u.test/")),
              R"({"version":"0.3.0","channel":"stable","appName":"Marlinde","appIdentifier":"com.marlinde.desktop",)"
              R"("appSlug":"marlinde","updaterEndpoint":"https://u.test/stable/latest.json"})");
    EXPECT_EQ(write_update_check_result_json(AppUpdateUnavailable{"0.3.0"}),
              R"({"available":false,"currentVersion":"0.3.0"})");

    // The notes hold quotes and a newline so that escaping is checked; the date is set here
    // because its key appears only with a value.
    AppUpdateAvailable update{.current_version = "0.3.0",
                              .version = "1.2.0",
                              .notes = "Line \"one\"\nTwo",
                              .can_install_in_app = true,
                              .downloads = {{".AppImage", UpdateDownloadPlatform::LinuxAppImage, "https://u.test/a"}},
                              .date = "2026-03-01 9:30:00.0 +00:00:00"};
    EXPECT_EQ(write_update_check_result_json(update),
              R"({"available":true,"currentVersion":"0.3.0","version":"1.2.0","notes":"Line \"one\"\nTwo",)"
              R"("canInstallInApp":true,"downloads":[{"label":".AppImage","platform":"linux-appimage",)"
              R"("url":"https://u.test/a"}],"date":"2026-03-01 9:30:00.0 +00:00:00"})");
    // Only the unset optional loses its key: empty notes stay as an empty string and empty
    // downloads as an empty array.
    update.date.reset();
    update.downloads.clear();
    update.notes.clear();
    EXPECT_EQ(write_update_check_result_json(update),
              R"({"available":true,"currentVersion":"0.3.0","version":"1.2.0","notes":"",)"
              R"("canInstallInApp":true,"downloads":[]})");
}

}  // namespace
}  // namespace marlinde::updates
