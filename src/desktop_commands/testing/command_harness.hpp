/*
 * Wires a complete program in the constructor and then turns command calls into answers a test can
 * wait for. The fakes handed to the program are the same shared objects the test sees as members,
 * so it can set outcomes before a call and read the records after it. Blocking and non-blocking
 * calls both end in start_payload, which dispatches the command and fills a future from the reply.
 */
#pragma once
// A desktop program without a window for command tests: a fresh profile in a
// temporary directory, the real dispatcher and the fake ports; Cloud Sync
// keeps its tokens in memory and reaches its backends over real HTTP.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/store.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/temp_dir.hpp"
#include "desktop_commands/dispatch/dispatch.hpp"
#include "desktop_commands/testing/fake_ports.hpp"
#include "net/curl_http_transport.hpp"
#include "sync/testing/memory_token_store.hpp"

namespace marlinde::desktop_commands::testing {

class CommandHarness {
public:
    // `adjust` may change the fake ports and settings before the program is built.
    using Adjust = std::function<void(DesktopPorts&, DesktopSettings&)>;

    explicit CommandHarness(const Adjust& adjust = {}) {
        database_ = dir_.path() / "marlinde.sqlite";
        auto opened = open_local_store_at(database_);
        // A constructor cannot return a Result, so a failed open is thrown and ends the test that
        // built the harness.
        if (!opened) throw std::runtime_error(opened.error().joined());
        store = std::make_shared<LocalStore>(std::move(*opened));
        state = make_app_state(store);
        DesktopPorts ports;
        ports.web_views = web_views;
        ports.dialogs = dialogs;
        ports.opener = opener;
        ports.screen = screen;
        ports.quick_capture = quick_capture;
        ports.shortcut = shortcut;
        ports.http = net::make_curl_http_transport;
        // Shares the tokens member with the program, so tests can add or inspect entries directly.
        // It is built before `adjust` runs: replacing ports.http there leaves these services as
        // they are.
        ports.cloud_sync = application::cloud_sync_services(tokens, ports.http);
        DesktopSettings settings;
        settings.updater = updates::build_updater_settings();
        // Background passes open a second store on the same file through this. The path is copied
        // so that the function does not depend on the harness.
        settings.open_store = [path = database_] { return open_local_store_file(path); };
        // The default Adjust is empty, and calling an empty std::function would throw.
        if (adjust) adjust(ports, settings);
        app = std::make_shared<AppHandle>(ManagedState{state}, std::move(ports), std::move(settings));
    }

    // Calls a command and waits for its answer.
    CommandAnswer call(std::string name, std::string args = "{}", std::string window = "main") {
        return call_payload(std::move(name), CommandPayload::json(std::move(args)), std::move(window));
    }

    CommandAnswer call_payload(std::string name, CommandPayload payload, std::string window = "main") {
        auto future = start_payload(std::move(name), std::move(payload), std::move(window));
        // A command that never answers fails its test after 30 seconds instead of hanging the
        // whole run.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            throw std::runtime_error("no answer within 30 s");
        return future.get();
    }

    // Calls a command without waiting for its answer.
    std::future<CommandAnswer> start(std::string name, std::string args = "{}", std::string window = "main") {
        return start_payload(std::move(name), CommandPayload::json(std::move(args)), std::move(window));
    }

    std::future<CommandAnswer> start_payload(std::string name, CommandPayload payload, std::string window = "main") {
        // The reply may come after this method has returned, so the callback shares ownership of
        // the promise. If the callback is destroyed without running, the future throws
        // broken_promise instead of waiting.
        auto answered = std::make_shared<std::promise<CommandAnswer>>();
        auto future = answered->get_future();
        CommandReply reply([answered](CommandAnswer answer) { answered->set_value(std::move(answer)); });
        CommandCall command{std::move(name), std::move(payload), std::move(window)};
        dispatch_desktop_command(app, command, reply);
        return future;
    }

    const std::filesystem::path& database() const { return database_; }
    const std::filesystem::path& directory() const { return dir_.path(); }

    // Members are destroyed in reverse order. Declared first, the directory outlasts the harness's
    // references to the store and the program, which use files in it.
    marlinde::testing::TempDir dir_;
    std::filesystem::path database_;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<AppState> state;
    // Default initializers run before the constructor body, so the fakes exist when the ports are
    // filled from them.
    std::shared_ptr<RecordingWebViews> web_views = std::make_shared<RecordingWebViews>();
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<FakeScreenCapture> screen = std::make_shared<FakeScreenCapture>();
    std::shared_ptr<FakeQuickCaptureWindow> quick_capture = std::make_shared<FakeQuickCaptureWindow>();
    std::shared_ptr<FakeGlobalShortcut> shortcut = std::make_shared<FakeGlobalShortcut>();
    std::shared_ptr<sync::testing::MemoryTokenStore> tokens = std::make_shared<sync::testing::MemoryTokenStore>();
    std::shared_ptr<AppHandle> app;
};

}  // namespace marlinde::desktop_commands::testing
