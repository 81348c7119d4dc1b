/*
 * Checks the replacement of an AppImage and the choice of its target against real files in a
 * temporary directory. The first fixture makes a signing key and an old AppImage, and obtains
 * packages by signing bytes and passing them through verify_update_package. The second adds a
 * made-up process state with matching mount lines, which tests alter to provoke a particular
 * refusal. Nothing is really mounted: the mount table is plain text, while the mount folder and
 * the image files it names do exist.
 */
#include "desktop_services/updates/appimage_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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
        // Runs for each test of both fixtures, so even the tests that install nothing need the
        // minisign program.
        key = testing::make_minisign_key(dir.path(), "updater");
        target = dir.path() / "Marlinde.AppImage";
        write_text(target, appimage_bytes("old version"));
        ::chmod(target.c_str(), 0755);
    }
    // The bytes go to disk only because minisign signs files; verification gets them from memory.
    // This leaves "download" and "download.minisig" in the directory, which the name checks count.
    Result<VerifiedPackage> verified(const std::string& bytes) {
        const auto file = dir.path() / "download";
        write_text(file, bytes);
        const std::string signature = testing::sign_with_minisign(key, file, false);
        return verify_update_package(bytes, testing::feed_signature(signature), key.setting());
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir.path())) out.push_back(entry.path().filename().string());
        // Directory entries come in no set order, so they are sorted to make the comparison
        // stable.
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
    // The temporary file starts at 0600, so this fails if the old file's mode is not carried over.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    char old[32] = {};
    // Byte 16 is just past the identification bytes, and "old version" is 11 characters long. The
    // open descriptor still refers to the old file, which a rename leaves untouched; writing into
    // the file in place would show "new version" here.
    EXPECT_EQ(::pread(running, old, sizeof old, 16), 11);
    EXPECT_STREQ(old, "old version");
    ::close(running);
    // The temporary name is gone because it became the target. The other four files are the test's
    // own package, signature and key pair.
    EXPECT_EQ(names(), (std::vector<std::string>{"Marlinde.AppImage", "download", "download.minisig", "updater.key",
                                                 "updater.pub"}));
}

TEST_F(AppImageInstall, APackageThatIsNoAppImageLeavesTheFileAsItWas) {
    // Properly signed, so verification passes and the refusal comes from install_appimage's own
    // look at the leading bytes.
    auto package = verified("#!/bin/sh\necho not an AppImage\n");
    ASSERT_TRUE(package);
    auto installed = install_appimage(*package, target);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "the update package is not an AppImage");
    EXPECT_EQ(read_text(target), appimage_bytes("old version"));
    // The same five names as after a good install: the refusal comes before a temporary file is
    // created.
    EXPECT_EQ(names().size(), 5u);
}

// A process as the AppImage runtime starts it: the image mounted over FUSE
// at a folder of its own, APPDIR and APPIMAGE naming the two, the program
// inside the mount; mountinfo as the kernel writes it.
class AppImageTarget : public AppImageInstall {
protected:
    void SetUp() override {
        AppImageInstall::SetUp();
        // Made canonical because the mount point is compared with the resolved APPDIR, and the
        // temporary directory may itself be reached through a link.
        mount = fs::canonical(dir.path()) / "mount point";  // a blank, written \040 by the kernel
        // The folders must exist for APPDIR to be resolved. The program file is not created, since
        // its path is only compared with mount points.
        fs::create_directories(mount / "usr/bin");
        other = dir.path() / "Other.AppImage";
        write_text(other, appimage_bytes("another program"));
    }
    std::string mount_line(int id, const fs::path& point, const std::string& type, const fs::path& source) const {
        auto escaped = [](std::string text) {
            // The inserted text holds no blank, so searching on from the same position finds the
            // next one and the loop ends.
            for (std::size_t at = 0; (at = text.find(' ', at)) != std::string::npos;) text.replace(at, 1, "\\040");
            return text;
        };
        // For id 40 the line starts "40 1 0:40 / " and has one optional field, "shared:40", so the
        // parser has to step over it to reach the dash.
        return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + escaped(point.string()) +
               " ro,nosuid,nodev,relatime shared:" + std::to_string(id) + " - " + type + " " +
               escaped(source.string()) + " ro,user_id=1000,group_id=1000\n";
    }
    // The root, then our image's mount.
    RunningProgram ours() const {
        // The accepted state. The executable lies under both mounts, so the deeper one has to be
        // chosen over the root.
        return {.executable = mount / "usr/bin/marlinde_desktop",
                .appdir = mount.string(),
                .appimage = target.string(),
                .mountinfo = mount_line(1, "/", "ext4", "/dev/sda1") +
                             mount_line(40, mount, "fuse.Marlinde.AppImage", fs::canonical(target))};
    }
    // Checks the message that the refusals share and returns the cause. An unexpected success
    // fails the test and returns early, because there is no error to read.
    static std::string reason(const Result<fs::path>& refused) {
        EXPECT_FALSE(refused);
        if (refused) return "";
        EXPECT_EQ(refused.error().message(),
                  "in-app updates are available only when Marlinde runs as an AppImage; download the update instead");
        return refused.error().causes().empty() ? "" : refused.error().causes().front();
    }

    fs::path mount;
    fs::path other;
};

TEST_F(AppImageTarget, OurOwnMountGivesTheFileItWasMountedFrom) {
    auto resolved = appimage_install_target(ours());
    ASSERT_TRUE(resolved) << resolved.error().joined();
    EXPECT_EQ(*resolved, fs::canonical(target));

    // APPIMAGE through a link: the file itself is replaced and the link stays.
    fs::create_symlink(target, dir.path() / "link.AppImage");
    RunningProgram linked = ours();
    linked.appimage = (dir.path() / "link.AppImage").string();
    resolved = appimage_install_target(linked);
    ASSERT_TRUE(resolved) << resolved.error().joined();
    EXPECT_EQ(*resolved, fs::canonical(target));
    auto package = verified(appimage_bytes("new version"));
    // Installed to the resolved path: a rename onto the link's own path would replace the link
    // with a regular file.
    ASSERT_TRUE(install_appimage(*package, *resolved));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.AppImage"));
    EXPECT_EQ(read_text(dir.path() / "link.AppImage"), appimage_bytes("new version"));
}

TEST_F(AppImageTarget, AProgramThatIsNotThatAppImageHasNoTarget) {
    struct Case {
        const char* name;
        std::function<void(RunningProgram&)> change;
        std::string reason;
    };
    const Case cases[] = {
        {"no APPIMAGE", [](RunningProgram& p) { p.appimage.reset(); }, "APPIMAGE is not set"},
        {"an empty APPIMAGE", [](RunningProgram& p) { p.appimage = ""; }, "APPIMAGE is not set"},
        {"no APPDIR", [](RunningProgram& p) { p.appdir.reset(); }, "APPDIR is not set"},
        {"an APPIMAGE that is gone", [&](RunningProgram& p) { p.appimage = (dir.path() / "gone").string(); },
         "APPIMAGE " + (dir.path() / "gone").string() + " cannot be found: No such file or directory"},
        {"an APPIMAGE that is a folder", [&](RunningProgram& p) { p.appimage = dir.path().string(); },
         "APPIMAGE is not a regular file"},
        // A child of another AppImage inherits its variables, but runs from elsewhere.
        {"another program's AppImage",
         [&](RunningProgram& p) {
             // Only the root mount holds this path, so the mount found is "/" and not APPDIR.
             p.executable = "/usr/bin/marlinde_desktop";
             p.appimage = other.string();
         },
         "the program does not run from the mount at APPDIR"},
        {"another program's APPIMAGE inside our mount", [&](RunningProgram& p) { p.appimage = other.string(); },
         "APPIMAGE is not the file the program was mounted from"},
        {"an APPDIR that is not the mount", [&](RunningProgram& p) { p.appdir = (mount / "usr").string(); },
         "the program does not run from the mount at APPDIR"},
        {"a mount of another kind",
         [&](RunningProgram& p) {
             // The mount point and source file stay the same and only the type differs, so the
             // type check is what refuses.
             p.mountinfo = mount_line(1, "/", "ext4", "/dev/sda1") + mount_line(40, mount, "tmpfs", target);
         },
         "APPDIR is not an AppImage's mount"},
        {"another mount over ours",
         [&](RunningProgram& p) { p.mountinfo += mount_line(41, mount, "fuse.Other.AppImage", other); },
         "APPIMAGE is not the file the program was mounted from"},
        {"no mountinfo", [](RunningProgram& p) { p.mountinfo.clear(); },
         "the program does not run from the mount at APPDIR"},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, so that a change such as an added mount line does not carry
        // over.
        RunningProgram program = ours();
        c.change(program);
        EXPECT_EQ(reason(appimage_install_target(program)), c.reason) << c.name;
    }
}

TEST_F(AppImageTarget, ThisTestProgramIsNoAppImage) {
    RunningProgram self = this_running_program();
    // Tied to the name of the test binary: renaming that binary means changing this line.
    EXPECT_EQ(self.executable.filename(), fs::path("marlinde_desktop_services_tests"));
    EXPECT_NE(self.mountinfo.find(" - "), std::string::npos);
    // Both variables now name paths that exist, which leaves the real mount table as the only
    // ground for refusal.
    self.appimage = target.string();
    self.appdir = mount.string();
    EXPECT_EQ(reason(appimage_install_target(self)), "the program does not run from the mount at APPDIR");
}

}  // namespace
}  // namespace marlinde::updates
