// The update commands against an update host on 127.0.0.1 whose package
// download the test holds open.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/testing/eventually.hpp"
#include "core/testing/temp_dir.hpp"
#include "desktop_commands/testing/command_harness.hpp"
#include "desktop_services/testing/fake_app_restarter.hpp"
#include "desktop_services/testing/files.hpp"
#include "desktop_services/testing/loopback_http_server.hpp"

namespace marlinde::desktop_commands {
namespace {

using marlinde::testing::eventually;

// The package request waits until the test lets it go, then finds nothing.
struct HeldDownload {
    // Guards both flags, which the server's handler and the test's thread read and write.
    std::mutex mutex;
    std::condition_variable released_changed;
    bool started = false;
    bool released = false;

    void serve(httplib::Response& response) {
        std::unique_lock lock(mutex);
        started = true;
        // Waiting gives up the mutex, so has_started and release can take it meanwhile. The
        // predicate also covers a release that came before the wait, which then returns at once.
        released_changed.wait(lock, [this] { return released; });
        response.status = 404;
    }
    bool has_started() {
        std::lock_guard lock(mutex);
        return started;
    }
    // May be called more than once: the test releases by hand and the guard does so again at its
    // end, which changes nothing.
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_changed.notify_all();
    }
};

TEST(UpdateCommandsTest, ACheckIsAnsweredWhileAnInstallDownloads) {
    marlinde::testing::LoopbackHttpServer server;
    HeldDownload download;
    // Lets the server's handler go before the server stops, also when an assertion ends the test.
    struct Release {
        HeldDownload& download;
        ~Release() { download.release(); }
    } release_at_end{download};
    server->Get("/stable/latest.json", [&](const httplib::Request&, httplib::Response& response) {
        // The manifest points its package at this same server, so the install lands in the held
        // handler.
        response.set_content(R"({"version":"1.2.0","url":")" + server.url("/package") + R"(","signature":"c2ln"})",
                             "application/json");
    });
    server->Get("/package", [&](const httplib::Request&, httplib::Response& response) { download.serve(response); });

    marlinde::testing::TempDir installed;
    const auto appimage = installed.path() / "Marlinde.AppImage";
    marlinde::testing::write_text(appimage, "running program");
    auto restarter = std::make_shared<marlinde::testing::FakeAppRestarter>();
    testing::CommandHarness harness([&](DesktopPorts& ports, DesktopSettings& settings) {
        ports.update_http = net::make_curl_http_transport;
        ports.restarter = restarter;
        // Older than the 1.2.0 in the manifest, so the first check has an update to leave pending.
        settings.updater.version = "0.3.0";
        settings.updater.update_base = server.base();
        // The test server speaks plain HTTP on the loopback address, which the updater has to be
        // told to accept.
        settings.updater.allow_loopback_http = true;
        settings.install_target = [appimage]() -> Result<std::filesystem::path> { return appimage; };
    });

    // Has to succeed before the install starts, since the install takes its update from the
    // pending state that the check fills.
    const CommandAnswer found = harness.call("check_for_update");
    ASSERT_TRUE(found.ok) << found.text;
    auto install = harness.start("install_update");
    // Without this wait the second check could finish before the download began, and the test
    // would prove nothing about the overlap.
    ASSERT_TRUE(eventually([&] { return download.has_started(); }));

    auto check = harness.start("check_for_update");
    // The wait is bounded, so a check stuck behind the download fails the test instead of hanging
    // it.
    ASSERT_EQ(check.wait_for(marlinde::testing::kEventuallyLimit), std::future_status::ready)
        << "the check waited behind the download";
    const CommandAnswer again = check.get();
    EXPECT_TRUE(again.ok) << again.text;
    // A wait of zero only polls. The timeout shows that the install was still running when the
    // check had its answer.
    EXPECT_EQ(install.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    download.release();
    ASSERT_EQ(install.wait_for(marlinde::testing::kEventuallyLimit), std::future_status::ready);
    EXPECT_EQ(install.get(), CommandAnswer::failure("Download request failed with status: 404 Not Found"));
    // A failed download must not reach the restart.
    EXPECT_TRUE(restarter->restarts.empty());
}

}  // namespace
}  // namespace marlinde::desktop_commands
