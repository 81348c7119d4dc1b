/*
 * Exercises check_for_update end to end and compares the exact JSON and messages it yields. The
 * fixture tests send real curl requests to a loopback server whose status and feed each test sets,
 * and then look at what is left in the pending update. Tests of an unreachable feed and of a
 * poisoned lock use a fake transport instead, as they need no server. The last test checks the
 * identity that the build settings give.
 */
#include "desktop_services/updates/update_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/platform_words.hpp"
#include "desktop_services/testing/loopback_http_server.hpp"
#include "desktop_services/updates/update_json.hpp"
#include "net/curl_http_transport.hpp"
#include "net/testing/fake_http_transport.hpp"

namespace marlinde::updates {
namespace {

// The update host of the tests: one feed per channel that a test sets.
class UpdateHost {
public:
    // The handler answers with whatever serve() set last and records the request. The mutex guards
    // these fields because the handler and the test body both use them.
    UpdateHost() {
        server_->Get(R"(/(stable|beta)/latest\.json)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            paths_.push_back(req.path);
            accept_ = req.get_header_value("Accept");
            res.status = status_;
            // An empty feed sends no body at all, as the 204 and 404 cases need.
            if (!feed_.empty()) res.set_content(feed_, "application/json");
        });
    }
    // Replaces the answer for both channels at once; the recorded paths are kept, so paths()
    // covers the whole test.
    void serve(int status, std::string feed = {}) {
        std::lock_guard lock(mutex_);
        status_ = status;
        feed_ = std::move(feed);
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::string accept() {
        std::lock_guard lock(mutex_);
        return accept_;
    }
    std::string base() const { return server_.base(); }

private:
    marlinde::testing::LoopbackHttpServer server_;
    std::mutex mutex_;
    // Until a test calls serve(), the host answers that there is no update.
    int status_ = 204;
    std::string feed_;
    std::vector<std::string> paths_;
    std::string accept_;
};

// Builds a feed with one AppImage package. The extra text goes between two members, so it must end
// with a comma when it is not empty.
std::string feed_of(const std::string& version, const std::string& extra = {}) {
    return R"({"version":")" + version + R"(",)" + extra +
           R"("platforms":{"linux-x86_64-appimage":{"url":"https://updates.example.test/p.AppImage","signature":"c2ln"}}})";
}

// Each test gets a fresh host, transport, settings and pending update, so recorded paths and
// stored updates do not carry over.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = net::make_curl_http_transport();
        ASSERT_TRUE(made) << made.error().joined();
        transport = std::move(*made);
        settings = build_updater_settings();
        // Pinning the version keeps the comparisons and the expected JSON independent of the
        // build.
        settings.version = "0.3.0";
        // The surplus slashes check that they are trimmed: the expected paths and download URLs
        // hold single ones.
        settings.update_base = host.base() + "//";
        // The loopback server speaks plain HTTP, so without this the check would refuse the
        // endpoint before sending.
        settings.allow_loopback_http = true;
    }
    // Returns a copy and releases the lock on return; a held lock would get in the way of the next
    // check.
    std::optional<FoundUpdate> pending_value() {
        auto slot = pending.lock(kPendingUpdatePoisoned);
        return **slot;
    }

    UpdateHost host;
    std::unique_ptr<net::HttpTransport> transport;
    UpdaterSettings settings;
    PendingUpdate pending;
};

// Runs three checks against one unchanged feed, varying only the install flag and then the
// download platform.
TEST_F(UpdateCheck, NewerVersionIsOfferedWithItsDownloadsAndKeptPending) {
    host.serve(200, feed_of("1.2.0", R"("notes":"Faster search","pub_date":"2026-03-01T09:30:00Z",)"));
    auto result = check_for_update(*transport, settings, pending, true);
    ASSERT_TRUE(result) << result.error().joined();
    // The download URL is built from the update base, channel and version, while the feed's own
    // package URL appears only in the pending update checked below.
    EXPECT_EQ(write_update_check_result_json(*result),
              R"({"available":true,"currentVersion":"0.3.0","version":"1.2.0","notes":"Faster search",)"
              R"("canInstallInApp":true,"downloads":[{"label":".AppImage","platform":"linux-appimage","url":")" +
                  host.base() +
                  R"(/stable/1.2.0/marlinde_1.2.0_amd64.AppImage"}],)"
                  R"("date":"2026-03-01 9:30:00.0 +00:00:00"})");
    // This has to precede the later checks, each of which adds another path.
    EXPECT_EQ(host.paths(), std::vector<std::string>{"/stable/latest.json"});
    EXPECT_EQ(host.accept(), "application/json");
    ASSERT_TRUE(pending_value());
    EXPECT_EQ(pending_value()->package.url, "https://updates.example.test/p.AppImage");

    // A program that cannot replace itself offers the same update for download only.
    auto download_only = check_for_update(*transport, settings, pending, false);
    ASSERT_TRUE(download_only) << download_only.error().joined();
    auto offered = std::get<AppUpdateAvailable>(*download_only);
    EXPECT_FALSE(offered.can_install_in_app);
    EXPECT_EQ(offered.downloads, std::get<AppUpdateAvailable>(*result).downloads);
    EXPECT_TRUE(pending_value());

    // On a processor for which no build is published there is nothing to download.
    settings.download_platform = std::nullopt;
    // The update itself is still offered; only its download list is empty.
    auto no_build = check_for_update(*transport, settings, pending, false);
    ASSERT_TRUE(no_build) << no_build.error().joined();
    EXPECT_EQ(std::get<AppUpdateAvailable>(*no_build).downloads, std::vector<UpdateDownload>{});
}

TEST_F(UpdateCheck, NoUpdateEmptiesThePendingUpdate) {
    host.serve(200, feed_of("1.2.0"));
    ASSERT_TRUE(check_for_update(*transport, settings, pending, true));
    // Two ways to have no update: a 204, and a feed whose version equals the running 0.3.0 and so
    // is not strictly newer.
    for (auto [status, feed] : {std::pair{204, std::string()}, std::pair{200, feed_of("0.3.0")}}) {
        // Refilling the pending update for each case proves that this case emptied it, not the one
        // before.
        host.serve(200, feed_of("1.2.0"));
        ASSERT_TRUE(check_for_update(*transport, settings, pending, true));
        host.serve(status, feed);
        auto result = check_for_update(*transport, settings, pending, true);
        ASSERT_TRUE(result) << result.error().joined();
        EXPECT_EQ(write_update_check_result_json(*result), R"({"available":false,"currentVersion":"0.3.0"})");
        EXPECT_FALSE(pending_value()) << status;
    }
}

TEST_F(UpdateCheck, AFailedCheckLeavesThePendingUpdateAndALaterOneReplacesIt) {
    host.serve(200, feed_of("1.2.0"));
    ASSERT_TRUE(check_for_update(*transport, settings, pending, true));
    struct Case {
        int status;
        std::string feed;
        std::string message;
    };
    // The cases fail at successive stages: status, package choice, version, JSON syntax and
    // package URL. In the last one loopback HTTP is allowed, yet plain HTTP to another host is
    // still refused.
    const Case cases[] = {
        {500, "oops", "the update feed answered 500 Internal Server Error"},
        {404, "", "the update feed answered 404 Not Found"},
        {200, R"({"version":"1.3.0"})", "the update feed has no package for linux-"},
        {200, R"({"version":"1.3"})", "the update feed's version 1.3 is not a semantic version"},
        {200, "{", "the update feed is not valid: syntax error"},
        {200,
         R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"http://updates.example.test/p","signature":"s"}}})",
         "the update feed's package URL must use HTTPS"},
    };
    for (const auto& c : cases) {
        host.serve(c.status, c.feed);
        auto result = check_for_update(*transport, settings, pending, true);
        ASSERT_FALSE(result) << c.feed;
        // Only the start is compared, since the rest can depend on the processor or on the JSON
        // parser's wording.
        EXPECT_TRUE(result.error().message().starts_with(c.message)) << result.error().message();
        // The pending update was filled once before the loop, so 1.2.0 has to survive all the
        // failures in a row.
        ASSERT_TRUE(pending_value());
        EXPECT_EQ(pending_value()->version, "1.2.0");
    }
    host.serve(200, feed_of("1.3.0"));
    ASSERT_TRUE(check_for_update(*transport, settings, pending, true));
    EXPECT_EQ(pending_value()->version, "1.3.0");
}

TEST_F(UpdateCheck, TheChannelFollowsTheBuildAndTheEndpointMustBeHttps) {
    // The odd case and trailing space check that the channel name is normalised before it becomes
    // part of the path.
    settings.build_channel = "Beta ";
    // A 204 is enough here, because only the requested path matters.
    host.serve(204);
    ASSERT_TRUE(check_for_update(*transport, settings, pending, true));
    EXPECT_EQ(host.paths(), std::vector<std::string>{"/beta/latest.json"});

    settings.allow_loopback_http = false;
    auto refused = check_for_update(*transport, settings, pending, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the update endpoint must use HTTPS: " + host.base() + "/beta/latest.json");
    // Still one request, from the accepted check: the refusal came before anything was sent.
    EXPECT_EQ(host.paths().size(), 1u);

    // Without a scheme the text cannot be parsed as an absolute URL, so the check stops before the
    // HTTPS test.
    settings.update_base = "updates.example.test";
    auto invalid = check_for_update(*transport, settings, pending, true);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(),
              "invalid Marlinde update endpoint updates.example.test/beta/latest.json: relative URL without a base");
}

TEST(UpdateCheckOffline, AnUnreachableFeedIsAnOfflineError) {
    net::testing::FakeHttpTransport transport;
    transport.fail();
    UpdaterSettings settings = build_updater_settings();
    settings.update_base = "https://updates.example.test";
    PendingUpdate pending;
    auto result = check_for_update(transport, settings, pending, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the update feed could not be fetched");
    // The message is that of the outer error, but the Offline kind of the transport's error must
    // still be found through it.
    EXPECT_TRUE(result.error().is(ErrorKind::Offline));
    // One request means that a failed fetch is not tried again.
    ASSERT_EQ(transport.requests().size(), 1u);
    EXPECT_EQ(transport.requests()[0].url, "https://updates.example.test/stable/latest.json");
}

TEST(UpdateCheckState, APoisonedPendingUpdateFailsTheCheck) {
    net::testing::FakeHttpTransport transport;
    transport.reply(204);
    UpdaterSettings settings = build_updater_settings();
    PendingUpdate pending;
    // Throwing while the slot is held poisons the lock as the stack unwinds, so later attempts to
    // lock it fail.
    try {
        auto slot = pending.lock(kPendingUpdatePoisoned);
        throw std::runtime_error("a holder unwound");
    } catch (const std::runtime_error&) {}
    auto result = check_for_update(transport, settings, pending, true);
    ASSERT_FALSE(result);
    // The 204 reply itself was fine; the error comes from the final step, where the result would
    // be stored.
    EXPECT_EQ(result.error().message(), "update state lock is poisoned");
}

// Uses the build settings unchanged, so a new version number or identity has to be updated here as
// well.
TEST(AppVersion, BuildSettingsGiveTheStableIdentity) {
    const AppVersionInfo info = current_app_version_info(build_updater_settings());
    EXPECT_EQ(info.channel, "stable");
    EXPECT_EQ(info.app_name, "Marlinde");
    EXPECT_EQ(info.app_identifier, "com.marlinde.desktop");
    EXPECT_EQ(info.app_slug, "marlinde");
    EXPECT_EQ(info.version, "0.3.0");
    EXPECT_TRUE(info.updater_endpoint.starts_with("https://")) << info.updater_endpoint;
    EXPECT_TRUE(info.updater_endpoint.ends_with("/stable/latest.json")) << info.updater_endpoint;
}

}  // namespace
}  // namespace marlinde::updates
