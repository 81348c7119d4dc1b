#include "desktop_services/updates/appimage_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/testing/appimage_bytes.hpp"
#include "desktop_services/testing/minisign_tool.hpp"

namespace marlinde::updates {
namespace {

namespace fs = std::filesystem;
using testing::appimage_bytes;
using testing::read_text;
using testing::write_text;

class AppImageInstall : public ::testing::Test {
protected:
    void SetUp() override {
        key = testing::make_minisign_key(dir.path(), "updater");
        target = dir.path() / "Marlinde.AppImage";
        write_text(target, appimage_bytes("old version"));
        ::chmod(target.c_str(), 0755);
    }
    Result<VerifiedPackage> verified(const std::string& bytes) {
        const auto file = dir.path() / "download";
        write_text(file, bytes);
        const std::string signature = testing::sign_with_minisign(key, file, false);
        return verify_update_package(bytes, testing::feed_signature(signature), key.setting());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir.path())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    marlinde::testing::TempDir dir;
    testing::MinisignKeyPair key;
    fs::path target;
};

TEST_F(AppImageInstall, ReplacesTheRunningFileAtomicallyAndKeepsItExecutable) {
    auto package = verified(appimage_bytes("new version"));
    ASSERT_TRUE(package) << package.error().joined();
    // The running program keeps reading the file it started from.
    const int running = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(running, 0);

    ASSERT_TRUE(install_appimage(*package, target));
    EXPECT_EQ(read_text(target), appimage_bytes("new version"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    char old[32] = {};
    EXPECT_EQ(::pread(running, old, sizeof old, 16), 11);
    EXPECT_STREQ(old, "old version");
    ::close(running);
    EXPECT_EQ(names(), (std::vector<std::string>{"Marlinde.AppImage", "download", "download.minisig", "updater.key",
                                                 "updater.pub"}));
}

TEST_F(AppImageInstall, APackageThatIsNoAppImageLeavesTheFileAsItWas) {
    auto package = verified("#!/bin/sh\necho not an AppImage\n");
    ASSERT_TRUE(package);
    auto installed = install_appimage(*package, target);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "the update package is not an AppImage");
    EXPECT_EQ(read_text(target), appimage_bytes("old version"));
    EXPECT_EQ(names().size(), 5u);
}

TEST_F(AppImageInstall, TargetIsTheAppImageFileThatAPPIMAGENames) {
    auto unset = appimage_install_target(std::nullopt);
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error().message(),
              "in-app updates are available only when Marlinde runs as an AppImage; download the update instead");
    EXPECT_FALSE(appimage_install_target(""));
    EXPECT_FALSE(appimage_install_target((dir.path() / "missing.AppImage").string()));
    EXPECT_FALSE(appimage_install_target(dir.path().string()));

    // Through a link, the file itself is replaced and the link stays.
    fs::create_symlink(target, dir.path() / "link.AppImage");
    auto resolved = appimage_install_target((dir.path() / "link.AppImage").string());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, fs::canonical(target));
    auto package = verified(appimage_bytes("new version"));
    ASSERT_TRUE(install_appimage(*package, *resolved));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.AppImage"));
    EXPECT_EQ(read_text(dir.path() / "link.AppImage"), appimage_bytes("new version"));
}

}  // namespace
}  // namespace marlinde::updates
