/*
 * These tests pin down the download URLs built for each platform and the guard that compares a
 * requested URL with them. Expected URLs are written out in full rather than assembled, so a
 * change to the slug, directory or file suffix shows up as a mismatch. The same literals reappear
 * in the guard's cases, which ties the list and the check together. No network is used: the
 * functions under test work on text alone.
 */
#include "desktop_services/updates/update_downloads.hpp"

#include <gtest/gtest.h>

#include "core/platform_words.hpp"
#include "desktop_services/updates/updater_settings.hpp"

namespace marlinde::updates {
namespace {

constexpr std::string_view kBase = "https://updates.example.test";

// Both functions are covered: list_update_downloads for the platforms where the number of entries
// matters, platform_update_downloads where one entry is enough. The order of the Windows entries
// counts, because vectors compare element by element.
TEST(UpdateDownloads, EachPlatformHasItsInstallerAndWindowsItsUpdaterPackageToo) {
    const auto windows = list_update_downloads(kBase, "stable", "1.2.0", UpdateDownloadPlatform::WindowsNsis);
    EXPECT_EQ(windows, (std::vector<UpdateDownload>{
                           {"Windows installer", UpdateDownloadPlatform::WindowsNsis,
                            "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_x64-setup.exe"},
                           {"Windows updater package", UpdateDownloadPlatform::WindowsNsis,
                            "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_x64-setup.nsis.zip"},
                       }));
    // The channel changes two places at once: the directory becomes `beta` and the file name
    // starts with `marlinde-beta`. The version also appears twice, with its pre-release part kept
    // whole in both.
    EXPECT_EQ(list_update_downloads(kBase, "beta", "2.0.0-beta.1", UpdateDownloadPlatform::LinuxAppImage),
              (std::vector<UpdateDownload>{{".AppImage", UpdateDownloadPlatform::LinuxAppImage,
                                            "https://updates.example.test/beta/2.0.0-beta.1/"
                                            "marlinde-beta_2.0.0-beta.1_amd64.AppImage"}}));
    EXPECT_EQ(platform_update_downloads(kBase, "stable", "1.2.0", UpdateDownloadPlatform::LinuxDeb).url,
              "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_amd64.deb");
    // The processor is spelled differently per platform in file names: `x64` for Windows, `amd64`
    // for the Linux packages and `aarch64` here.
    const auto mac = platform_update_downloads(kBase, "stable", "1.2.0", UpdateDownloadPlatform::MacosDmgAarch64);
    EXPECT_EQ(mac.label, "macOS Apple Silicon DMG");
    EXPECT_EQ(mac.url, "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_aarch64.dmg");
    // Trailing slashes of the base do not change anything.
    EXPECT_EQ(list_update_downloads("https://updates.example.test///", "stable", "1.2.0",
                                    UpdateDownloadPlatform::WindowsNsis),
              windows);
}

TEST(UpdateDownloads, EachPlatformsDownloadsAreOfferedOnItsProcessorOnly) {
    using enum UpdateDownloadPlatform;
    // `offered` is either the same platform or nothing; a wrong processor never leads to another
    // platform being suggested. The riscv64 row shows that an unknown processor name is answered
    // like a known but unsupported one.
    const struct {
        UpdateDownloadPlatform platform;
        std::string_view architecture;
        std::optional<UpdateDownloadPlatform> offered;
    } cases[] = {
        {LinuxAppImage, "x86_64", LinuxAppImage},
        {LinuxAppImage, "aarch64", std::nullopt},
        {LinuxDeb, "x86_64", LinuxDeb},
        {LinuxDeb, "aarch64", std::nullopt},
        {WindowsNsis, "x86_64", WindowsNsis},
        {MacosDmgAarch64, "aarch64", MacosDmgAarch64},
        {MacosDmgAarch64, "x86_64", std::nullopt},
        {LinuxAppImage, "riscv64", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(published_download_platform(c.platform, c.architecture), c.offered)
            << to_text(c.platform) << " " << c.architecture;

    // This build: the AppImage, on the processor it is built for.
    EXPECT_EQ(download_platform_from_text(platform::kDownloadPlatform), LinuxAppImage);
    // Compared with the function's result rather than a fixed value, so the test holds on either
    // processor: on aarch64 both sides are empty.
    EXPECT_EQ(build_updater_settings().download_platform,
              published_download_platform(LinuxAppImage, platform::kArchitecture));
}

// Each refused URL differs from an allowed one in a single respect, such as letter case, an added
// suffix, a missing last byte, the channel or the platform.
TEST(UpdateDownloads, OnlyTheExactURLsOfThatVersionAndChannelAreAllowed) {
    const auto platform = UpdateDownloadPlatform::WindowsNsis;
    const std::string exe = "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_x64-setup.exe";
    struct Case {
        std::string version;
        std::string url;
        bool allowed;
    };
    // The rows with a malformed version carry the very URL that the naming pattern would give for
    // it. For the empty version that is `stable//marlinde__x64-setup.exe`, so a URL comparison
    // alone would accept it and only the version check refuses it. The same goes for the slash,
    // the space and the non-ASCII letter.
    const Case cases[] = {
        {"1.2.0", exe, true},
        {"1.2.0", "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_x64-setup.nsis.zip", true},
        {"1.2.0", "https://updates.example.test/stable/1.2.0/Marlinde_1.2.0_x64-setup.exe", false},
        {"1.2.0", "HTTPS://updates.example.test/stable/1.2.0/marlinde_1.2.0_x64-setup.exe", false},
        {"1.2.0", exe + "?x=1", false},
        {"1.2.0", exe + "/", false},
        {"1.2.0", exe.substr(0, exe.size() - 1), false},
        {"1.2.0", "https://updates.example.test/beta/1.2.0/marlinde-beta_1.2.0_x64-setup.exe", false},
        {"1.2.1", exe, false},
        {"1.2.0", "https://updates.example.test/stable/1.2.0/marlinde_1.2.0_amd64.AppImage", false},
        {"1.2.0-beta.1+5", "https://updates.example.test/stable/1.2.0-beta.1+5/marlinde_1.2.0-beta.1+5_x64-setup.exe",
         true},
        {"", "https://updates.example.test/stable//marlinde__x64-setup.exe", false},
        {"1.2.0/../1.2.0", "https://updates.example.test/stable/1.2.0/../1.2.0/marlinde_1.2.0/../1.2.0_x64-setup.exe",
         false},
        {"1.2 .0", "https://updates.example.test/stable/1.2 .0/marlinde_1.2 .0_x64-setup.exe", false},
        {"1.2.0é", "https://updates.example.test/stable/1.2.0é/marlinde_1.2.0é_x64-setup.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_allowed_update_download_url(kBase, "stable", c.version, c.url, platform), c.allowed)
            << c.version << " " << c.url;
}

}  // namespace
}  // namespace marlinde::updates
