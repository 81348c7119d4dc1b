/*
 * Runs open_update_download with a recording function in place of a browser, so a test sees both
 * the result and the URLs that were handed on. The settings pin the update base and the platform,
 * which the URL check takes as input.
 */
#include "desktop_services/updates/manual_download.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlinde::updates {
namespace {

class ManualDownload : public ::testing::Test {
protected:
    UpdaterSettings settings() const {
        // The accepted URL contains "stable", so the tests also depend on that being the channel
        // reported for these settings.
        UpdaterSettings s = build_updater_settings();
        s.update_base = "https://updates.example.test";
        s.download_platform = UpdateDownloadPlatform::LinuxAppImage;
        return s;
    }
    UrlOpener opener(Result<void> outcome = ok()) {
        return [this, outcome](std::string_view url) {
            // Recorded before the outcome is returned, so a failing opener leaves an entry too.
            // The function keeps a pointer to the fixture and must not outlive it.
            opened.emplace_back(url);
            return outcome;
        };
    }
    std::vector<std::string> opened;
};

TEST_F(ManualDownload, OpensOnlyTheVersionsOwnDownloads) {
    const std::string url = "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_amd64.AppImage";
    ASSERT_TRUE(open_update_download(settings(), "1.2.0", url, opener()));
    EXPECT_EQ(opened, std::vector<std::string>{url});

    struct Case {
        std::string version;
        std::string url;
        std::string message;
    };
    // The first three pair a good URL with a bad version text, so only the version can be at
    // fault. The others have a well-formed version and a URL that is off in one respect: an added
    // "?", a different version, another channel, another platform's file.
    const Case cases[] = {
        {"", url, "invalid version format"},
        {"1.2.0 ", url, "invalid version format"},
        {"1.2.0/", url, "invalid version format"},
        {"1.2.0", url + "?", "manual update download URL is not allowed"},
        {"1.2.1", url, "manual update download URL is not allowed"},
        {"1.2.0", "https://updates.example.test/beta/1.2.0/marlinde-beta_1.2.0_amd64.AppImage",
         "manual update download URL is not allowed"},
        {"1.2.0", "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_x64-setup.exe",
         "manual update download URL is not allowed"},
    };
    for (const auto& c : cases) {
        auto refused = open_update_download(settings(), c.version, c.url, opener());
        ASSERT_FALSE(refused) << c.version << " " << c.url;
        EXPECT_EQ(refused.error().message(), c.message);
    }
    EXPECT_EQ(opened.size(), 1u);  // nothing opened on a refusal
}

TEST_F(ManualDownload, AProcessorWithoutABuildOpensNothing) {
    UpdaterSettings no_build = settings();
    no_build.download_platform = std::nullopt;
    // The same URL is accepted in the first test, so only the missing platform can explain the
    // refusal.
    auto refused = open_update_download(
        no_build, "1.2.0", "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_amd64.AppImage", opener());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "manual update download URL is not allowed");
    EXPECT_TRUE(opened.empty());
}

TEST_F(ManualDownload, OpenerFailureIsNamed) {
    const std::string url = "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_amd64.AppImage";
    auto failed = open_update_download(settings(), "1.2.0", url, opener(Error("no handler for https")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "open manual update download: no handler for https");
}

}  // namespace
}  // namespace marlinde::updates
