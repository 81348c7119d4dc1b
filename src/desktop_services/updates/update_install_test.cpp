/*
 * Runs the install path end to end against a local HTTP server, with real signatures and real
 * files in a temporary directory. Only the restart is faked, so that the test process survives and
 * can look at the path it was given. A test first runs a check to fill the pending update, then
 * installs, then looks at the AppImage, the restarts and the download count. Changing what the
 * server hands out between those steps produces the failures.
 */
#include "desktop_services/updates/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/testing/appimage_bytes.hpp"
#include "desktop_services/testing/fake_app_restarter.hpp"
#include "desktop_services/testing/loopback_http_server.hpp"
#include "desktop_services/testing/minisign_tool.hpp"
#include "desktop_services/updates/appimage_install.hpp"
#include "net/curl_http_transport.hpp"

namespace marlinde::updates {
namespace {

namespace fs = std::filesystem;
using testing::appimage_bytes;
using testing::read_text;
using testing::write_text;

// An update host serving one signed package and the feed that points to it.
class InstallTest : public ::testing::Test {
protected:
    // Signs a package, starts from an older AppImage on disk, and points the settings at the local
    // server and the freshly made key.
    void SetUp() override {
        key = testing::make_minisign_key(dir.path(), "updater");
        const fs::path package_file = dir.path() / "package";
        write_text(package_file, appimage_bytes("version 1.2.0"));
        signature = testing::feed_signature(testing::sign_with_minisign(key, package_file, false));
        // Kept apart from the signed file: a test can swap the served bytes while the signature
        // stays that of the original package.
        served_package = appimage_bytes("version 1.2.0");

        // The feed is put together on each request, so a `signature` changed by a test before its
        // check is the one that gets served.
        server->Get("/stable/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"version":"1.2.0","platforms":{"linux-x86_64-appimage":{"url":")" +
                                server.url("/stable/1.2.0/marlinde_1.2.0_amd64.AppImage") + R"(","signature":")" +
                                signature + R"("}}})",
                            "application/json");
        });
        server->Get("/stable/1.2.0/marlinde_1.2.0_amd64.AppImage",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        // Handlers run on the server's own thread, while the tests change the
                        // status and the package from theirs.
                        std::lock_guard lock(mutex);
                        // Counted before the status is applied, so a request answered with an
                        // error counts as a download too.
                        ++downloads;
                        accept = req.get_header_value("Accept");
                        res.status = package_status;
                        res.set_content(served_package, "application/octet-stream");
                    });

        auto made = net::make_curl_http_transport();
        ASSERT_TRUE(made) << made.error().joined();
        transport = std::move(*made);
        settings = build_updater_settings();
        // Older than the 1.2.0 in the feed; otherwise the check would leave nothing pending.
        settings.version = "0.3.0";
        settings.update_base = server.base();
        settings.public_key = key.setting();
        // Lets the loopback address through the HTTPS requirement that applies to package URLs.
        settings.allow_loopback_http = true;

        appimage = dir.path() / "Marlinde.AppImage";
        write_text(appimage, appimage_bytes("version 0.3.0"));
        ::chmod(appimage.c_str(), 0755);
    }
    void check() { ASSERT_TRUE(check_for_update(*transport, settings, pending, true)); }
    // Takes a Result so that a test can also pass the reason why there is no AppImage to replace.
    Result<void> install(Result<fs::path> target) {
        return install_update(pending, *transport, settings, target, restarter);
    }

    marlinde::testing::TempDir dir;
    testing::MinisignKeyPair key;
    std::string signature;
    marlinde::testing::LoopbackHttpServer server;
    std::mutex mutex;
    int package_status = 200;
    std::string served_package;
    int downloads = 0;
    std::string accept;
    std::unique_ptr<net::HttpTransport> transport;
    UpdaterSettings settings;
    PendingUpdate pending;
    fs::path appimage;
    testing::FakeAppRestarter restarter;
};

// Covers the whole successful path, including the header sent with the package request.
TEST_F(InstallTest, VerifiedPackageReplacesTheAppImageAndRestartsIntoIt) {
    check();
    ASSERT_TRUE(install(appimage));
    EXPECT_EQ(read_text(appimage), appimage_bytes("version 1.2.0"));
    struct stat st {};
    ASSERT_EQ(::stat(appimage.c_str(), &st), 0);
    // The replacement has to stay executable, or the restart into it could not work.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(restarter.restarts, std::vector<fs::path>{fs::canonical(appimage)});
    EXPECT_EQ(accept, "application/octet-stream");

    // A successful install uses up the pending update as well, so a second call has nothing left
    // to do.
    auto again = install(appimage);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "there is no pending update");
}

// The valid target makes sure the refusal comes from the empty slot, and the count that nothing
// was requested.
TEST_F(InstallTest, NothingPendingRightAfterStart) {
    auto installed = install(appimage);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "there is no pending update");
    EXPECT_EQ(downloads, 0);
}

// All cases run on one fixture, one after the other. Each must leave the old AppImage bytes, no
// restart and an empty slot, so the next round starts with a new check.
TEST_F(InstallTest, FailedInstallsDropTheUpdateAndLeaveTheAppImageAsItWas) {
    struct Case {
        const char* name;
        int status;
        std::string package;
        Result<fs::path> target;
        std::string message_start;
    };
    // Differs from the signed package only in its version text; the signature in the feed still
    // belongs to the 1.2.0 bytes.
    const std::string tampered = appimage_bytes("version 1.2.1");
    // The rows copy `served_package` now, before the loop overwrites the member, so the later rows
    // still carry the genuine package.
    const Case cases[] = {
        {"missing package", 404, served_package, appimage, "Download request failed with status: 404 Not Found"},
        {"odd status", 599, served_package, appimage, "Download request failed with status: 599 <unknown status code>"},
        {"tampered package", 200, tampered, appimage,
         "update signature check failed: the package does not match its signature"},
        {"not an AppImage build", 200, served_package, appimage_install_target(RunningProgram{}),
         "in-app updates are available only when Marlinde runs as an AppImage"},
    };
    for (const auto& c : cases) {
        check();
        {
            std::lock_guard lock(mutex);
            package_status = c.status;
            served_package = c.package;
        }
        auto installed = install(c.target);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_TRUE(installed.error().message().starts_with(c.message_start)) << installed.error().message();
        EXPECT_EQ(read_text(appimage), appimage_bytes("version 0.3.0")) << c.name;
        EXPECT_TRUE(restarter.restarts.empty());
        // Uses a valid target, so what is proven is that the failed attempt dropped the update. It
        // stops before downloading and leaves the count alone.
        auto again = install(appimage);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message(), "there is no pending update") << c.name;
    }
    // One request each for the 404, the 599 and the tampered package.
    EXPECT_EQ(downloads, 3);                                      // the build that is no AppImage downloads nothing
    for (const auto& entry : fs::directory_iterator(dir.path()))  // no update file left beside the AppImage
        EXPECT_FALSE(entry.path().filename().string().starts_with(".Marlinde")) << entry.path();
}

// The bytes are genuine and the signature is well formed, but it was made with a key other than
// the one in the settings.
TEST_F(InstallTest, APackageSignedWithAnotherKeyIsRefused) {
    const auto other = testing::make_minisign_key(dir.path(), "other");
    const fs::path package_file = dir.path() / "package";
    // Has to be replaced before check(), because the pending update keeps the signature it read
    // from the feed.
    signature = testing::feed_signature(testing::sign_with_minisign(other, package_file, true));
    check();
    auto installed = install(appimage);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(
        installed.error().message().starts_with("update signature check failed: the package was signed with key"))
        << installed.error().message();
    EXPECT_EQ(read_text(appimage), appimage_bytes("version 0.3.0"));
}

}  // namespace
}  // namespace marlinde::updates
