// The real marlinde_desktop against a temporary database, on an X server and
// a session bus of each test's own. Windows are found and closed through
// Xlib as a window manager would; keys come from xdotool.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/assets/sha256.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/asset_test_support.hpp"
#include "core/testing/eventually.hpp"
#include "core/testing/loaded_sonames.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/temp_dir.hpp"
#include "desktop_shell/testing/web_processes.hpp"
#include "desktop_shell/testing/x_server.hpp"
#include "desktop_shell/testing/x_window_named.hpp"

// Xlib's macros (None, Bool, Status) last, after every C++ header.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace marlinde::desktop_test {
namespace {

namespace fs = std::filesystem;
using marlinde::testing::ChildProcess;
using marlinde::testing::Environment;
using marlinde::testing::eventually;
using ::testing::HasSubstr;
using ::testing::Not;

class XClient {
public:
    explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) throw std::runtime_error("cannot open " + display);
    }
    ~XClient() { XCloseDisplay(display_); }

    std::optional<Window> window_named(const std::string& title) {
        return marlinde::testing::window_named(display_, DefaultRootWindow(display_), title);
    }

    bool viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }

    // The window's height as the X server has it.
    int height(Window window) {
        XWindowAttributes attributes{};
        XSync(display_, False);
        return XGetWindowAttributes(display_, window, &attributes) ? attributes.height : 0;
    }

    // Has `height` on two looks in a row, the later after the server has
    // handled every request sent before it.
    bool settles_at(Window window, int expected) {
        return eventually([&] { return height(window) == expected && height(window) == expected; });
    }

    // The pop-up windows on show (tooltips, menus): mapped and placed by no window manager.
    std::size_t popups_on_show() {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::size_t popups = 0;
        XSync(display_, False);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable)
                ++popups;
        }
        if (children) XFree(children);
        return popups;
    }

    std::optional<Window> viewable_window_named(const std::string& title) {
        auto window = window_named(title);
        if (window && viewable(*window)) return window;
        return std::nullopt;
    }

    // What a window manager sends for the close button.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // Holds Ctrl+Shift+Space the way another program would.
    void hold_quick_capture_keys() {
        const KeyCode space = XKeysymToKeycode(display_, XK_space);
        for (unsigned int extra : {0u, static_cast<unsigned int>(LockMask), static_cast<unsigned int>(Mod2Mask),
                                   static_cast<unsigned int>(LockMask | Mod2Mask)})
            XGrabKey(display_, space, ControlMask | ShiftMask | extra, DefaultRootWindow(display_), False,
                     GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// The tray icon's menu as a tray host sees it: the item's "Menu" object,
// its layout over the dbusmenu protocol, and clicks sent to its rows.
class TrayMenuClient {
public:
    TrayMenuClient(const std::string& bus_address, std::string sender, const std::string& item_path)
            : sender_(std::move(sender)) {
        GError* error = nullptr;
        bus_ = g_dbus_connection_new_for_address_sync(
            bus_address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_) throw std::runtime_error(error->message);
        GVariant* menu = call(item_path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
        GVariant* value = nullptr;
        g_variant_get(menu, "(v)", &value);
        menu_path_ = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(menu);
    }
    ~TrayMenuClient() { g_object_unref(bus_); }

    // The labels of the menu's rows, in order ("" for a separator), with their ids.
    std::vector<std::pair<int, std::string>> rows() {
        GVariant* reply = call(menu_path_, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        guint revision = 0;
        GVariant* layout = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
        GVariant* children = g_variant_get_child_value(layout, 2);
        std::vector<std::pair<int, std::string>> out;
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            GVariant* properties = nullptr;
            g_variant_get_child(child, 0, "i", &id);
            properties = g_variant_get_child_value(child, 1);
            const gchar* label = nullptr;
            std::string text;
            if (g_variant_lookup(properties, "label", "&s", &label)) text = label;
            out.emplace_back(id, text);
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return out;
    }

    void click(const std::string& label) {
        for (const auto& [id, text] : rows())
            if (text == label) {
                g_variant_unref(call(menu_path_, "com.canonical.dbusmenu", "Event",
                                     g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)));
                return;
            }
        throw std::runtime_error("no tray row " + label);
    }

private:
    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, sender_.c_str(), path.c_str(), interface, method, parameters, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply) throw std::runtime_error(std::string(method) + ": " + error->message);
        return reply;
    }

    GDBusConnection* bus_ = nullptr;
    std::string sender_;
    std::string menu_path_;
};

class DesktopProgramTest : public ::testing::Test {
protected:
    DesktopProgramTest() {
        fs::create_directories(dir_.path() / "home");
        fs::create_directories(dir_.path() / "run");
        ::chmod((dir_.path() / "run").c_str(), 0700);
    }

    Environment environment() const {
        Environment env{
            {"HOME", (dir_.path() / "home").string()},
            {"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"XDG_RUNTIME_DIR", runtime_dir().string()},
            {"MARLINDE_DB", database().string()},
            {"MARLINDE_LOG_LEVEL", "trace"},
            {"MARLINDE_PROFILE", std::nullopt},
            {"MARLINDE_ENABLE_GLOBAL_SHORTCUTS", std::nullopt},
            {"DISPLAY", server_.display()},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_SESSION_TYPE", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
        if (geteuid() == 0) env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
        return env;
    }

    fs::path database() const { return dir_.path() / "db" / "marlinde.sqlite"; }
    fs::path app_data() const { return dir_.path() / "data" / "com.marlinde.desktop"; }
    fs::path runtime_dir() const { return dir_.path() / "run"; }

    // A session bus of the test's own, optionally with a tray host on it.
    void start_session_bus(bool with_tray_host) {
        bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                     Environment{}, dir_.path() / "bus.out", dir_.path() / "bus.err");
        ASSERT_TRUE(eventually([&] { return bus_->out().find('\n') != std::string::npos; })) << bus_->err();
        const std::string out = bus_->out();
        bus_address_ = out.substr(0, out.find('\n'));
        if (with_tray_host) start_tray_host();
    }

    void start_tray_host() {
        watcher_.emplace(std::vector<std::string>{MARLINDE_SNI_WATCHER},
                         Environment{{"DBUS_SESSION_BUS_ADDRESS", bus_address_}}, dir_.path() / "watcher.out",
                         dir_.path() / "watcher.err");
        ASSERT_TRUE(eventually([&] { return watcher_->out().find("watcher ready") != std::string::npos; }))
            << watcher_->err();
    }

    ChildProcess& start(const Environment& changes = {}) {
        Environment env = environment();
        for (const auto& [name, value] : changes) env[name] = value;
        program_.emplace(std::vector<std::string>{MARLINDE_DESKTOP_PROGRAM}, env, dir_.path() / "desktop.out",
                         dir_.path() / "desktop.err");
        return *program_;
    }

    // The program with the page probe running the scripts of `script`, the
    // first at once, each later one once the test writes its cue (`cue`.N).
    ChildProcess& start_probed(const fs::path& script, const fs::path& cue) {
        start_session_bus(false);
        return start(probed(script, cue));
    }

    // What start() needs for the page probe, on a bus already there.
    static Environment probed(const fs::path& script, const fs::path& cue) {
        for (int n = 2; n < 10; ++n) fs::remove(cue.string() + "." + std::to_string(n));
        marlinde::testing::write_text(fs::path(cue.string() + ".1"), "");
        return {{"LD_PRELOAD", MARLINDE_PAGE_PROBE},
                {"MARLINDE_TEST_PAGE_PROBE", script.string()},
                {"MARLINDE_TEST_PAGE_PROBE_CUE", cue.string()},
                // The probe comes before the sanitizers' runtime in the load order.
                {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}};
    }

    // Takes the write lock through `other`, then has the page's second
    // script send its capture, which waits for the lock on the store worker.
    void send_capture_behind_a_lock(marlinde::testing::SqlProbe& other, const fs::path& cue) {
        other.exec("begin immediate");
        marlinde::testing::write_text(fs::path(cue.string() + ".2"), "");
        ASSERT_TRUE(eventually([&] { return log_has("bridge command label=main name=capture_item"); }))
            << program_->out();
    }

    // The command-line program on the same profile; its exit status.
    int cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), MARLINDE_CLI_PROGRAM);
        ChildProcess run(arguments, environment(), dir_.path() / "cli.out", dir_.path() / "cli.err");
        auto status = run.wait_for(marlinde::testing::kEventuallyLimit);
        EXPECT_EQ(status, 0) << run.err();
        return status.value_or(-1);
    }

    void capture_before_start(const std::string& body) {
        auto store = open_local_store_at(database());
        ASSERT_TRUE(store) << store.error().joined();
        ASSERT_TRUE(capture_item_in_store(*store, body, std::nullopt, std::nullopt, "desktop_hotkey", {}));
    }

    bool log_has(const std::string& text) { return program_->out().find(text) != std::string::npos; }

    void wait_until_ready() {
        ASSERT_TRUE(eventually([&] { return log_has("name=list_items"); })) << program_->out() << program_->err();
    }

    void keys(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess tool(argv, {{"DISPLAY", server_.display()}}, dir_.path() / "xdotool.out",
                          dir_.path() / "xdotool.err");
        ASSERT_EQ(tool.wait_for(marlinde::testing::kEventuallyLimit), 0) << tool.err();
    }

    // What the focused text field holds, read back through the clipboard.
    std::string focused_field_text() {
        keys({"key", "ctrl+a", "ctrl+c"});
        ChildProcess tool({"xclip", "-selection", "clipboard", "-out"}, {{"DISPLAY", server_.display()}},
                          dir_.path() / "xclip.out", dir_.path() / "xclip.err");
        return tool.wait_for(marlinde::testing::kEventuallyLimit) == 0 ? tool.out() : "";
    }

    // Types `text` once a text field has the focus: keys typed before the page
    // focuses its field are lost, so the field is read back, and emptied and
    // typed again until it holds the whole text.
    bool type_into_focused_field(const std::string& text) {
        return eventually([&] {
            keys({"type", "--delay", "20", text});
            if (focused_field_text() == text) return true;
            keys({"key", "ctrl+a", "BackSpace"});
            return false;
        });
    }

    std::vector<std::string> captured_bodies() {
        std::vector<std::string> bodies;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "select body, source from items order by created_at", -1, &statement, nullptr) ==
                SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW)
                    bodies.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) +
                                     "|" + reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return bodies;
    }

    // Closes the main window with no tray host on the bus, which quits.
    void close_main_window_to_quit() {
        XClient x(server_.display());
        std::optional<Window> main;
        ASSERT_TRUE(eventually([&] { return (main = x.viewable_window_named("Marlinde")).has_value(); }));
        x.request_close(*main);
        ASSERT_EQ(program_->wait_for(marlinde::testing::kEventuallyLimit), 0) << program_->err();
    }

    marlinde::testing::XServer server_;
    marlinde::testing::TempDir dir_;
    std::optional<ChildProcess> bus_;
    std::optional<ChildProcess> watcher_;
    std::optional<ChildProcess> program_;
    std::optional<std::string> bus_address_;
};

TEST_F(DesktopProgramTest, StartUpFailuresEndWithStatus101AndTheirText) {
    marlinde::testing::write_text(dir_.path() / "a-file", "not a folder");
    const struct {
        Environment env;
        std::vector<std::string> texts;
    } cases[] = {
        {{{"MARLINDE_PROFILE", "Not Valid"}},
         {"resolve marlinde runtime profile", "invalid MARLINDE_PROFILE=\"Not Valid\""}},
        {{{"MARLINDE_DB", (dir_.path() / "a-file" / "db" / "marlinde.sqlite").string()}},
         {"open marlinde local database: create marlinde data directory"}},
        {{{"DISPLAY", std::nullopt}}, {"error while running Marlinde: cannot open display <unset>"}},
    };
    for (const auto& c : cases) {
        ChildProcess& program = start(c.env);
        ASSERT_EQ(program.wait_for(marlinde::testing::kEventuallyLimit), 101) << program.err();
        for (const auto& text : c.texts) EXPECT_THAT(program.err(), HasSubstr(text));
        EXPECT_THAT(program.err(), Not(HasSubstr("AddressSanitizer")));
    }
}

TEST_F(DesktopProgramTest, ClosingTheMainWindowHidesItToTheTrayWhileAHostIsPresent) {
    start_session_bus(true);
    ChildProcess& program = start();
    wait_until_ready();
    ASSERT_TRUE(eventually([&] { return watcher_->out().find("item ") != std::string::npos; }))
        << "the tray icon never registered: " << program.out();
    EXPECT_FALSE(log_has("no StatusNotifier host"));

    XClient x(server_.display());
    std::optional<Window> main;
    ASSERT_TRUE(eventually([&] { return (main = x.viewable_window_named("Marlinde")).has_value(); }));
    x.request_close(*main);
    ASSERT_TRUE(eventually([&] { return !x.viewable(*main); }));
    EXPECT_TRUE(eventually([&] { return log_has("window hidden to tray label=main"); }));
    EXPECT_FALSE(program.wait_for(std::chrono::seconds(2))) << "the program ended";
}

TEST_F(DesktopProgramTest, TheTrayMenuBringsTheWindowsBackAndQuits) {
    start_session_bus(true);
    ChildProcess& program = start();
    wait_until_ready();
    ASSERT_TRUE(eventually([&] { return watcher_->out().find("item ") != std::string::npos; }));
    std::istringstream registered(watcher_->out().substr(watcher_->out().find("item ")));
    std::string word, sender, path;
    registered >> word >> sender >> path;
    TrayMenuClient tray(*bus_address_, sender, path);
    const auto rows = tray.rows();
    std::vector<std::string> labels;
    for (const auto& row : rows) labels.push_back(row.second);
    EXPECT_EQ(labels, (std::vector<std::string>{"Open Marlinde", "Quick Capture", "", "Quit Marlinde"}));

    XClient x(server_.display());
    std::optional<Window> main;
    ASSERT_TRUE(eventually([&] { return (main = x.viewable_window_named("Marlinde")).has_value(); }));
    x.request_close(*main);
    ASSERT_TRUE(eventually([&] { return !x.viewable(*main); }));
    tray.click("Open Marlinde");
    EXPECT_TRUE(eventually([&] { return x.viewable(*main); }));
    tray.click("Quick Capture");
    EXPECT_TRUE(eventually([&] { return x.viewable_window_named("Marlinde Quick Capture").has_value(); }));
    // The action is logged once handled, which can be after the window shows.
    EXPECT_TRUE(eventually([&] { return log_has("tray menu action handled id=quick-capture"); }));
    tray.click("Quit Marlinde");
    EXPECT_EQ(program.wait_for(marlinde::testing::kEventuallyLimit), 0) << program.err();
    EXPECT_TRUE(log_has("quit requested from tray"));
}

TEST_F(DesktopProgramTest, WithoutATrayHostClosingTheMainWindowQuits) {
    start_session_bus(false);
    start();
    wait_until_ready();
    EXPECT_TRUE(log_has("no StatusNotifier host on the session bus"));
    close_main_window_to_quit();
}

// The id of a process that has ended.
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(DesktopProgramTest, ItsFilesArePrivateAndItsTrayIconFolderGoesAtExitAsStaleOnesDoAtStart) {
    const auto tray_folder = [&](pid_t pid) {
        return runtime_dir() / fmt::format("com.marlinde.desktop-tray-{}", pid);
    };
    const fs::path stale = tray_folder(ended_process());
    fs::create_directories(stale);
    marlinde::testing::write_text(stale / "marlinde-tray.png", "left by a killed program");
    fs::create_directories(tray_folder(getpid()));
    // A log left readable to others by an earlier build.
    fs::create_directories(app_data() / "logs");
    marlinde::testing::write_text(app_data() / "logs" / "marlinde.log", "an earlier line\n");
    fs::permissions(app_data() / "logs" / "marlinde.log",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

    start_session_bus(false);
    ChildProcess& program = start();
    wait_until_ready();
    const fs::path own = tray_folder(program.pid());
    ASSERT_TRUE(eventually([&] { return fs::exists(own / "marlinde-tray.png"); })) << program.out();
    EXPECT_EQ(mode_of(own), 0700u);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(tray_folder(getpid()))) << "the folder of a running process stays";
    EXPECT_EQ(mode_of(app_data() / "logs" / "marlinde.log"), 0600u);
    for (const char* folder : {"webview", "webview/stable", "webview/stable/data", "webview/stable/cache"})
        EXPECT_EQ(mode_of(app_data() / folder), 0700u) << folder;

    close_main_window_to_quit();
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(tray_folder(getpid())));
}

TEST_F(DesktopProgramTest, AnUnusableLogFolderLeavesTheLogOnStandardOutputAndSaysSoOnce) {
    fs::create_directories(app_data());
    marlinde::testing::write_text(app_data() / "logs", "a file where the log folder belongs");
    start_session_bus(false);
    ChildProcess& program = start();
    wait_until_ready();
    EXPECT_TRUE(log_has("[marlinde_desktop::startup][INFO] Marlinde desktop starting profile=stable"));
    const std::string reported =
        "Marlinde log file unavailable: open desktop log: create log directory: Not a directory\n";
    EXPECT_THAT(program.err(), HasSubstr(reported));
    EXPECT_TRUE(program.running());
    close_main_window_to_quit();
    // Once, however much was logged.
    EXPECT_EQ(program.err().find("Marlinde log file"), program.err().rfind("Marlinde log file")) << program.err();
}

TEST_F(DesktopProgramTest, ArgumentsNestedTooDeepAreRefusedAndTheProgramGoesOn) {
    // The page probe stands in for a page that writes what the web UI never would.
    const fs::path script = dir_.path() / "deep.js";
    marlinde::testing::write_text(script,
                                  "const deep = '{\"view\":' + '['.repeat(100000) + ']'.repeat(100000) + '}';"
                                  " const answer = JSON.parse(await window.webkit.messageHandlers.marlinde.postMessage("
                                  "['invoke', 'list_items', deep]));"
                                  " const items = await marlindeNative.invoke('list_items', {view: 'inbox'});"
                                  " return [answer.ok, answer.error, items.length];");
    start_session_bus(false);
    ChildProcess& program = start({{"LD_PRELOAD", MARLINDE_PAGE_PROBE},
                                   {"MARLINDE_TEST_PAGE_PROBE", script.string()},
                                   // The probe comes before the sanitizers' runtime in the load order.
                                   {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}});
    ASSERT_TRUE(eventually([&] { return program.err().find("page probe ") != std::string::npos; }))
        << program.out() << program.err();
    EXPECT_THAT(program.err(),
                HasSubstr("page probe answer: [false,\"invalid args for command `list_items`: nested deeper than 64 "
                          "levels\",0]\n"));
    EXPECT_TRUE(program.running());
    close_main_window_to_quit();
    EXPECT_THAT(program.err(), Not(HasSubstr("AddressSanitizer")));
}

// Another profile's database, closed: one item, "another profile's" from "copy".
void write_other_profile(const fs::path& path) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "pragma journal_mode = wal; create table items (body text, source text, created_at text);"
                           " insert into items values ('another profile''s', 'copy', '1');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
}

// Another profile's file renamed over the database while the program runs
// (as a restore does): the window is told, and however the program ends
// (quit, SIGTERM or SIGKILL once the window is told) the next start
// finds the new file as it was, not corrupted by the program's own log.
TEST_F(DesktopProgramTest, ADatabaseRenamedOverIsToldAndLeftAloneHoweverTheProgramEnds) {
    const fs::path script = dir_.path() / "captures.js";
    marlinde::testing::write_text(
        script,
        "const told = new Promise((resolve) => marlindeNative.listen('marlinde://sync-status-changed', (event) => {"
        "  if (String(event.payload?.message).includes('was moved or removed')) resolve(event.payload.message); }));"
        " for (let i = 0; i < 30; i++) await marlindeNative.invoke('capture_item',"
        "   {body: 'kept ' + i, queueId: null, spaceId: null, source: 'e2e'});"
        " return await told;");
    // 0: quit by closing the main window.
    for (const int end_signal : {SIGKILL, SIGTERM, 0}) {
        SCOPED_TRACE(end_signal == 0 ? "quit" : strsignal(end_signal));
        fs::remove_all(database().parent_path());
        const fs::path incoming = dir_.path() / "incoming.sqlite";
        ASSERT_NO_FATAL_FAILURE(write_other_profile(incoming));
        if (!bus_) start_session_bus(false);
        ChildProcess& program = start({{"LD_PRELOAD", MARLINDE_PAGE_PROBE},
                                       {"MARLINDE_TEST_PAGE_PROBE", script.string()},
                                       {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"}});
        ASSERT_TRUE(eventually([&] { return captured_bodies().size() == 30; })) << program.out() << program.err();
        fs::rename(incoming, database());
        ASSERT_TRUE(eventually([&] {
            return program.err().find(
                       "page probe answer: \"the profile's database was moved or removed; restart Marlinde\"") !=
                   std::string::npos;
        })) << program.err();
        // At the notice the program has let go of the names beside the file, so it may end at once.
        if (end_signal != 0) {
            ::kill(program.pid(), end_signal);
            program.wait_for(marlinde::testing::kEventuallyLimit);
        } else {
            close_main_window_to_quit();
        }
        sqlite3* next = nullptr;
        ASSERT_EQ(sqlite3_open(database().c_str(), &next), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(next, "pragma integrity_check", -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "ok");
        sqlite3_finalize(statement);
        ASSERT_EQ(sqlite3_prepare_v2(next, "select group_concat(body) from items", -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "another profile's");
        sqlite3_finalize(statement);
        sqlite3_close(next);
        program_.reset();
    }
}

// The page probe's answers so far, in order.
std::vector<std::string> probe_answers(const std::string& err) {
    std::vector<std::string> answers;
    const std::string mark = "page probe answer: ";
    for (std::size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1))
        answers.push_back(err.substr(at + mark.size(), err.find('\n', at) - at - mark.size()));
    return answers;
}

// Libraries the program loads on first use, each an empty file of its name
// first on LD_LIBRARY_PATH: every feature that needs one answers the page
// with an error that names the file at fault (the start's sync pass of a
// signed-in profile too), the log says it once a library, and the window,
// captures (an attachment's digest taken without libcrypto) and the quit go
// on as ever. libsecret is left out: WebKit needs it at start.
TEST_F(DesktopProgramTest, AnUnloadableLibraryFailsOnlyTheFeaturesThatNeedIt) {
    const auto soname = [](std::string_view stem) {
        return marlinde::testing::soname_loaded_by(MARLINDE_DESKTOP_EAGER_PROGRAM, stem);
    };
    const std::string curl = soname("libcurl.so."), zip = soname("libzip.so."), crypto = soname("libcrypto.so."),
                      sodium = soname("libsodium.so.");
    for (const auto& name : {curl, zip, crypto, sodium}) ASSERT_FALSE(name.empty());
    {
        // Signed in with sync on: the start runs a pass.
        auto store = open_local_store_at(database());
        ASSERT_TRUE(store && set_sync_account(*store, SyncAccount{"global", "user_1", std::nullopt}));
        ASSERT_TRUE(enable_sync_session(*store, marlinde::testing::stored_sign_in(*store), "vault_1", "device_1"));
    }
    const std::string attachment(10000, 'x');  // past the digest of short inputs
    const struct {
        std::vector<std::string> unloadable;
        // The page's calls: the answer's name, the command, its arguments, the library that answers.
        std::vector<std::array<std::string, 4>> calls;
        std::string sync;  // the library that ends the start's sync pass
    } cases[] = {
        {{curl, zip, crypto},
         {{"update", "check_for_update", "{}", curl},
          {"feedback", "submit_feedback",
           "{request: {category: 'problem', area: 'sync-accounts', impact: 'workaround', message: 'It stops',"
           " contact: null, includeDiagnostics: false, diagnostics: null, locale: 'en', timezone: 'UTC'}}",
           curl},
          {"signIn", "sync_begin_browser_auth", "{}", curl},
          {"backup", "export_backup", "{outputPath: '" + (dir_.path() / "b.marlinde.zip").string() + "'}", zip}},
         curl},
        // libcurl loads: the install gets as far as the signature's library.
        {{sodium}, {{"install", "install_update", "{}", sodium}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unloadable.front());
        const fs::path folder = dir_.path() / ("without-" + c.unloadable.front());
        fs::create_directories(folder);
        for (const auto& name : c.unloadable) marlinde::testing::write_text(folder / name, "");
        std::string calls;
        for (const auto& [key, command, arguments, library] : c.calls)
            calls += fmt::format("answers.{} = await failure('{}', {});", key, command, arguments);
        const fs::path script = dir_.path() / "calls.js";
        marlinde::testing::write_text(
            script,
            "const failure = async (name, args) => { try { await marlindeNative.invoke(name, args);"
            " return 'answered'; } catch (error) { return String(error); } };"
            " const answers = {};" +
                calls +
                fmt::format(" const draft = await marlindeNative.invoke('prepare_capture_asset_from_file_bytes',"
                            " {{bytesBase64: btoa('{}'), filename: 'notes.txt'}});"
                            " answers.captured = (await marlindeNative.invoke('capture_item_with_assets', {{body:"
                            " 'captured all the same', queueId: null, spaceId: null, source: 'e2e', assets: "
                            "[draft]}})).body;",
                            attachment) +
                (c.sync.empty() ? ""
                                : " let status = null;"
                                  " for (let i = 0; i < 2000 && !status?.message.includes('cannot load'); i++) {"
                                  "   if (status) await new Promise((resolve) => setTimeout(resolve, 20));"
                                  "   status = await marlindeNative.invoke('sync_status', {}); }"
                                  " answers.sync = status.message;") +
                " return answers;");
        start_session_bus(false);
        ChildProcess& program = start({{"LD_PRELOAD", MARLINDE_PAGE_PROBE},
                                       {"MARLINDE_TEST_PAGE_PROBE", script.string()},
                                       {"ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"},
                                       {"LD_LIBRARY_PATH", folder.string()},
                                       {"MARLINDE_FEEDBACK_API_BASE_URL", "http://127.0.0.1:9"},
                                       {"MARLINDE_SYNC_API_BASE_URL", "http://127.0.0.1:9"},
                                       {"MARLINDE_SUPABASE_URL", "http://127.0.0.1:9"},
                                       {"MARLINDE_SUPABASE_PUBLISHABLE_KEY", "key"}});
        ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 1; }))
            << program.out() << program.err();
        const auto answers = nlohmann::json::parse(probe_answers(program.err())[0]);
        const auto said = [&](const std::string& library) {
            return "cannot load " + library + ": " + (folder / library).string() + ": file too short";
        };
        for (const auto& [key, command, arguments, library] : c.calls)
            EXPECT_EQ(answers.value(key, ""), said(library)) << command;
        if (!c.sync.empty()) {
            EXPECT_EQ(answers.value("sync", ""), said(c.sync));
        }
        EXPECT_EQ(answers.value("captured", ""), "captured all the same");
        EXPECT_TRUE(program.running());
        for (const auto& library : c.unloadable) {
            const std::string line = "[marlinde_desktop::libraries][WARN] cannot load " + library + ": ";
            EXPECT_NE(program.out().find(line), std::string::npos) << line << program.out();
            EXPECT_EQ(program.out().find(line), program.out().rfind(line)) << "logged more than once: " << line;
        }
        close_main_window_to_quit();
        EXPECT_THAT(program.err(), Not(HasSubstr("AddressSanitizer")));
        program_.reset();
    }
    marlinde::testing::SqlProbe stored(database());
    EXPECT_EQ(stored.text("select group_concat(distinct sha256) from item_assets"),
              sha256_hex(ByteView(reinterpret_cast<const std::uint8_t*>(attachment.data()), attachment.size())));
    EXPECT_EQ(stored.text("select count(*) from items where body = 'captured all the same'"), "2");
}

TEST_F(DesktopProgramTest, AnotherProcesssWriteLockHoldsUpNeitherTheWindowNorTheOrderOfClicks) {
    ASSERT_NO_FATAL_FAILURE(capture_before_start("Water the plants"));
    const fs::path script = dir_.path() / "probe.js";
    const fs::path cue = dir_.path() / "cue";
    marlinde::testing::write_text(
        script,
        "const until = async (test) => { for (let i = 0; i < 1000; i++) { if (test()) return true;"
        " await new Promise((r) => setTimeout(r, 20)); } return false; };"
        " const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);"
        " return await until(() => button('Star'));\n"
        "//-- next\n"
        // With the lock held: a Star click, a view switch, then a call that needs no store.
        "const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);"
        " button('Star').click();"
        " await new Promise((r) => setTimeout(r, 100));"
        " document.querySelector('.queue-button[aria-label^=\"Starred\"]').click();"
        " const asked = performance.now();"
        " await marlindeNative.invoke('get_app_version', {});"
        " return Math.round(performance.now() - asked);\n"
        "//-- next\n"
        // The lock gone: the star answered, and the view asked for meanwhile lists the item.
        "const until = async (test) => { for (let i = 0; i < 1000; i++) { if (test()) return true;"
        " await new Promise((r) => setTimeout(r, 20)); } return false; };"
        " const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);"
        " return await until(() => button('Unstar') &&"
        " document.querySelector('.queue-button.selected')?.getAttribute('aria-label') === 'Starred 1' &&"
        " document.querySelector('.item-list')?.textContent.includes('Water the plants'));");
    ChildProcess& program = start_probed(script, cue);
    ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 1; }, std::chrono::seconds(60)))
        << program.out() << program.err();
    ASSERT_EQ(probe_answers(program.err())[0], "true") << program.out();

    // Another process takes the database's write lock and keeps it for less than the store's busy timeout.
    marlinde::testing::SqlProbe other(database());
    other.exec("begin immediate");
    marlinde::testing::write_text(fs::path(cue.string() + ".2"), "");
    // The call through the main loop is answered while the lock is still held.
    // Had the click held the main loop, the star would have waited out the
    // store's busy timeout there and failed, and never land below.
    ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 2; })) << program.err();
    RecordProperty("main_loop_round_trip_ms", probe_answers(program.err())[1]);
    EXPECT_TRUE(log_has("name=set_item_starred"));
    EXPECT_EQ(other.text("select count(*) from items where starred_at is not null"), "0");
    other.exec("rollback");

    marlinde::testing::write_text(fs::path(cue.string() + ".3"), "");
    ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 3; }, std::chrono::seconds(60)))
        << program.err();
    EXPECT_EQ(probe_answers(program.err())[2], "true") << program.out();
    EXPECT_EQ(other.text("select count(*) from items where starred_at is not null"), "1");
    EXPECT_TRUE(program.running());
    close_main_window_to_quit();
    EXPECT_THAT(program.err(), Not(HasSubstr("AddressSanitizer")));
}

TEST_F(DesktopProgramTest, NoTooltipIsDrawnOverAPickerItsButtonOpensHoweverFastTheClick) {
    ASSERT_NO_FATAL_FAILURE(capture_before_start("Water the plants"));
    // Each script answers where a button stands in the window and whether its picker is open.
    const std::string where =
        "const until = async (test) => { for (let i = 0; i < 1000; i++) { const found = test(); if (found) return "
        "found;"
        " await new Promise((r) => setTimeout(r, 20)); } return null; };"
        " const at = (b) => b && [Math.round(b.getBoundingClientRect().left + b.getBoundingClientRect().width / 2),"
        " Math.round(b.getBoundingClientRect().top + b.getBoundingClientRect().height / 2),"
        " b.getAttribute('aria-expanded')];";
    const std::string filter = "document.querySelector('#root .space-filter-button')";
    const std::string item_space = "document.querySelector('#root .space-chip.metadata')";
    const fs::path script = dir_.path() / "probe.js";
    const fs::path cue = dir_.path() / "cue";
    // A page busy for a moment, as on a loaded machine: the click reaches the
    // window before the page has seen the pointer arrive.
    const std::string busy =
        " setTimeout(() => { const end = performance.now() + 700; while (performance.now() < end) {} }, 100);";
    // The first screen gone: until then the workbench is drawn unseen beneath it.
    std::string scripts = where + " await until(() => !document.getElementById('first-screen'));" +
                          " await new Promise((r) => setTimeout(r, 500)); return at(await until(() => " + filter +
                          "));";
    for (const std::string& button : {filter, item_space})
        scripts += "\n//-- next\n" + where + busy + " return at(" + button + ");\n//-- next\n" + where +
                   " await until(() => " + button + ".getAttribute('aria-expanded') === 'true');" + " return at(" +
                   button + ");";
    marlinde::testing::write_text(script, scripts);
    ChildProcess& program = start_probed(script, cue);
    // Script n's answer as its fields, once its cue is given.
    const auto answer = [&](std::size_t n) -> std::vector<std::string> {
        marlinde::testing::write_text(fs::path(cue.string() + "." + std::to_string(n)), "");
        if (!eventually([&] { return probe_answers(program.err()).size() == n; }, std::chrono::seconds(60))) return {};
        const std::string text = probe_answers(program.err())[n - 1];
        std::vector<std::string> fields;
        std::stringstream in(text.substr(1, text.size() - 2));
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        return fields;
    };
    XClient x(server_.display());
    std::optional<Window> main;
    ASSERT_TRUE(eventually([&] { return (main = x.viewable_window_named("Marlinde")).has_value(); }));
    const std::string window = std::to_string(*main);
    // The pointer comes near the button in small steps, as a hand moves it,
    // and, when asked to, clicks the moment it is on it.
    const auto reach = [&](const std::vector<std::string>& button, bool click) {
        const int left = std::stoi(button[0]), top = std::stoi(button[1]);
        for (int step = 10; step > 0; --step) {
            keys({"mousemove", "--window", window, std::to_string(left + 30 + 3 * step), std::to_string(top + step)});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<std::string> last{"mousemove", "--window", window, button[0], button[1]};
        if (click) last.insert(last.end(), {"click", "1"});
        keys(last);
    };
    const auto away = [&] { keys({"mousemove", "--window", window, "5", "400"}); };

    // Resting on the button draws its tooltip: what is looked for shows.
    auto button = answer(1);
    ASSERT_EQ(button.size(), 3u) << program.err();
    reach(button, false);
    ASSERT_TRUE(eventually([&] { return x.popups_on_show() == 1; }, std::chrono::seconds(10)));
    away();
    ASSERT_TRUE(eventually([&] { return x.popups_on_show() == 0; }, std::chrono::seconds(10)));

    for (std::size_t n : {2u, 4u}) {
        SCOPED_TRACE(n == 2 ? "Space filter button" : "current item's Space button");
        button = answer(n);
        ASSERT_EQ(button.size(), 3u) << program.err();
        reach(button, true);
        const auto opened = answer(n + 1);
        ASSERT_EQ(opened.size(), 3u) << program.err();
        EXPECT_EQ(opened[2], "\"true\"");
        // Past the toolkit's wait before a tooltip shows.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(x.popups_on_show(), 0u);
        keys({"key", "Escape"});
        away();
    }
    EXPECT_TRUE(program.running());
}

TEST_F(DesktopProgramTest, APageWhoseWebProcessEndsIsLoadedAgain) {
    start_session_bus(false);
    ChildProcess& program = start();
    wait_until_ready();
    // Both pages running first: a web process killed while it starts takes
    // WebKit's launcher, and so the program, down with it.
    ASSERT_TRUE(eventually([&] { return log_has("Marlinde Linux shortcut registered: CTRL+SHIFT+SPACE"); }));
    keys({"key", "ctrl+shift+space"});
    ASSERT_TRUE(eventually([&] { return log_has("label=quick-capture name=list_space_types"); })) << program.out();
    const std::size_t before = program.out().size();
    ASSERT_FALSE(marlinde::testing::kill_web_processes_below(program.pid()).empty());
    const std::string ended = "web view process ended label=main reason=crashed: loading the page again";
    ASSERT_TRUE(eventually([&] { return program.out().find(ended, before) != std::string::npos; }))
        << program.out().substr(before);
    // The page loaded anew asks for its lists again.
    EXPECT_TRUE(eventually([&] {
        const std::string out = program.out();
        return out.find("label=main name=list_items", out.find(ended, before)) != std::string::npos;
    })) << program.out().substr(before);
    EXPECT_TRUE(program.running());
    close_main_window_to_quit();
}

TEST_F(DesktopProgramTest, TheShortcutOpensQuickCaptureWhoseCaptureReachesTheStoreAndTheHiddenMainView) {
    start_session_bus(true);
    ChildProcess& program = start();
    wait_until_ready();
    ASSERT_TRUE(eventually([&] { return log_has("Marlinde Linux shortcut registered: CTRL+SHIFT+SPACE"); }));

    XClient x(server_.display());
    std::optional<Window> main;
    ASSERT_TRUE(eventually([&] { return (main = x.viewable_window_named("Marlinde")).has_value(); }));
    x.request_close(*main);
    ASSERT_TRUE(eventually([&] { return !x.viewable(*main); }));
    EXPECT_FALSE(x.viewable_window_named("Marlinde Quick Capture"));

    const std::size_t pressed = program.out().size();
    keys({"key", "ctrl+shift+space"});
    ASSERT_TRUE(eventually([&] { return x.viewable_window_named("Marlinde Quick Capture").has_value(); }))
        << program.out();
    // The view loads its spaces when its window gains focus and then focuses
    // its text box; wait for that before typing.
    ASSERT_TRUE(eventually(
        [&] { return program.out().find("label=quick-capture name=list_space_types", pressed) != std::string::npos; }));
    // (Its focus waits for an animation frame, which a loaded machine delays.)
    const std::size_t before = program.out().size();
    ASSERT_TRUE(type_into_focused_field("Call the dentist")) << program.out().substr(before);
    keys({"key", "Return"});

    ASSERT_TRUE(eventually([&] { return !captured_bodies().empty(); })) << program.out();
    EXPECT_EQ(captured_bodies(), std::vector<std::string>{"Call the dentist|desktop_hotkey"});
    // The Quick Capture view hides its window after the capture; the hidden
    // main window's page hears the change and reloads its lists.
    EXPECT_TRUE(eventually([&] { return !x.viewable_window_named("Marlinde Quick Capture").has_value(); }));
    EXPECT_TRUE(eventually([&] {
        const std::string after = program.out().substr(before);
        const auto capture = after.find("label=quick-capture name=capture_item");
        return capture != std::string::npos && after.find("label=main name=list_items", capture) != std::string::npos;
    })) << program.out().substr(before);
    EXPECT_THAT(program.err(), Not(HasSubstr("AddressSanitizer")));
}

TEST_F(DesktopProgramTest, QuickCaptureIsShownAtTheHeightItsContentAsksForRightAfterStartAndAfterAGrow) {
    start_session_bus(true);
    ChildProcess& program = start();
    // Right after start, while the hidden window's page may still be loading.
    ASSERT_TRUE(eventually([&] { return log_has("Marlinde Linux shortcut registered: CTRL+SHIFT+SPACE"); },
                           std::chrono::seconds(60)))
        << program.out();
    keys({"key", "ctrl+shift+space"});
    XClient x(server_.display());
    std::optional<Window> quick;
    ASSERT_TRUE(eventually([&] { return (quick = x.viewable_window_named("Marlinde Quick Capture")).has_value(); },
                           std::chrono::seconds(60)));
    // The page asks for its height once it is shown.
    ASSERT_TRUE(eventually([&] { return log_has("label=quick-capture name=set_quick_capture_expanded"); },
                           std::chrono::seconds(60)));
    EXPECT_TRUE(x.settles_at(*quick, 280)) << x.height(*quick);

    // A pasted image grows the window.
    const fs::path image = dir_.path() / "pasted.png";
    const auto png = marlinde::testing::png_bytes(8, 8);
    marlinde::testing::write_text(image, std::string(png.begin(), png.end()));
    ChildProcess clipboard({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", image.string()},
                           {{"DISPLAY", server_.display()}}, dir_.path() / "xclip.out", dir_.path() / "xclip.err");
    // The text box takes the paste once the page has focused it.
    ASSERT_TRUE(eventually(
        [&] {
            keys({"key", "ctrl+v"});
            return eventually([&] { return log_has("name=prepare_capture_asset_from_paste"); },
                              std::chrono::seconds(3));
        },
        std::chrono::seconds(60)))
        << program.out();
    EXPECT_TRUE(x.settles_at(*quick, 356)) << x.height(*quick);

    // Escape discards the capture and hides the window, which shrinks while hidden.
    keys({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !x.viewable(*quick); }));
    keys({"key", "ctrl+shift+space"});
    ASSERT_TRUE(eventually([&] { return x.viewable(*quick); }));
    EXPECT_TRUE(x.settles_at(*quick, 280)) << x.height(*quick);
    EXPECT_THAT(program.err(), Not(HasSubstr("AddressSanitizer")));
}

TEST_F(DesktopProgramTest, AnotherProgramHoldingTheShortcutIsReportedAndStartUpGoesOn) {
    XClient holder(server_.display());
    holder.hold_quick_capture_keys();
    start_session_bus(true);
    ChildProcess& program = start();
    wait_until_ready();
    const std::string expected =
        "Marlinde Linux global shortcut registration failed on startup trigger=CTRL+SHIFT+SPACE: "
        "global shortcut CTRL+SHIFT+SPACE is held by another program";
    ASSERT_TRUE(eventually([&] { return program.err().find(expected) != std::string::npos; })) << program.err();
    EXPECT_TRUE(
        log_has("[marlinde_desktop::shortcuts][ERROR] Marlinde Linux global shortcut registration failed on "
                "startup trigger=CTRL+SHIFT+SPACE error=global shortcut CTRL+SHIFT+SPACE is held"));
    EXPECT_TRUE(program.running());
}

TEST_F(DesktopProgramTest, TheSetUpHookRunsItsStepsInOrderAndAProfileWithShortcutsOffSaysSo) {
    start_session_bus(true);
    ChildProcess& program = start({{"MARLINDE_PROFILE", "dev"}, {"GTK_THEME", std::nullopt}});
    wait_until_ready();
    EXPECT_TRUE(eventually([&] {
        return program.err().find("Marlinde global shortcut service disabled for profile dev\n") != std::string::npos;
    })) << program.err();
    EXPECT_FALSE(log_has("shortcut registered"));

    const std::vector<std::string> in_order = {
        fmt::format("[marlinde_desktop::startup][INFO] Marlinde desktop starting profile=dev version=0.3.0 "
                    "product=Marlinde identifier=com.marlinde.desktop pid={}\n",
                    program.pid()),
        "[marlinde_desktop::diagnostics][DEBUG] desktop diagnostic env MARLINDE_PROFILE=dev\n",
        "[marlinde_desktop::diagnostics][DEBUG] desktop diagnostic env MARLINDE_LOG_LEVEL=trace\n",
        "[marlinde_desktop::diagnostics][DEBUG] desktop diagnostic env GTK_THEME=<unset>\n",
        "[marlinde_desktop::diagnostics][DEBUG] desktop diagnostic env G_MESSAGES_DEBUG=",
        "[marlinde_desktop::quick_capture][INFO] creating hidden quick capture window\n",
        "[marlinde_desktop::quick_capture][INFO] hidden quick capture window created\n",
        "[marlinde_desktop::tray][INFO] Marlinde tray identity resolved profile=dev id=marlinde-tray-dev title=Dev\n",
        "[marlinde_desktop::tray][INFO] Marlinde tray icon built successfully id=marlinde-tray-dev profile=dev "
        "title=Dev\n",
        "[marlinde_desktop::shortcuts][INFO] Marlinde global shortcut service disabled for profile dev\n",
    };
    const std::string log = program.out();
    std::size_t at = 0;
    for (const auto& line : in_order) {
        const auto found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found + line.size();
    }
}

// "ok" for a file whose pages and indexes are whole.
std::string integrity_of(const fs::path& database) {
    marlinde::testing::SqlProbe probe(database);
    return probe.text("pragma integrity_check");
}

// The log is there and empty: the program checkpointed and truncated it once
// its writes had gone quiet, after a look that found the file in place.
bool log_emptied(const fs::path& database) {
    std::error_code absent;
    return fs::file_size(database.string() + "-wal", absent) == 0 && !absent;
}

// Another process holds the database's write lock while a capture the page
// sent waits for it on the store worker. However the program is asked to
// end, it lets the capture finish first and ends with status 0.
TEST_F(DesktopProgramTest, ACaptureWaitingOnAnotherProcesssLockIsKeptHoweverTheProgramIsEnded) {
    const fs::path script = dir_.path() / "probe.js";
    const fs::path cue = dir_.path() / "cue";
    marlinde::testing::write_text(script,
                                  "return 'ready';\n"
                                  "//-- next\n"
                                  "marlindeNative.invoke('capture_item', {body: 'sent before the end', queueId: null,"
                                  " spaceId: null, source: 'e2e'}); return 'sent';");
    const auto close_window = [&] {
        XClient x(server_.display());
        std::optional<Window> main;
        ASSERT_TRUE(eventually([&] { return (main = x.viewable_window_named("Marlinde")).has_value(); }));
        x.request_close(*main);
    };
    const auto tray_quit = [&] {
        std::istringstream registered(watcher_->out().substr(watcher_->out().find("item ")));
        std::string word, sender, path;
        registered >> word >> sender >> path;
        TrayMenuClient(*bus_address_, sender, path).click("Quit Marlinde");
    };
    const struct {
        const char* name;
        std::function<void()> end;
        std::string logged;
    } endings[] = {
        {"closing the window", close_window, "close request quits: no tray host label=main"},
        {"SIGTERM", [&] { ::kill(program_->pid(), SIGTERM); }, "quit requested by SIGTERM"},
        {"SIGINT", [&] { ::kill(program_->pid(), SIGINT); }, "quit requested by SIGINT"},
        {"tray Quit", tray_quit, "quit requested from tray"},  // last: with a tray host
    };
    start_session_bus(false);
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        fs::remove_all(database().parent_path());
        if (ending.logged == "quit requested from tray") start_tray_host();
        ChildProcess& program = start(probed(script, cue));
        ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 1; }, std::chrono::seconds(60)))
            << program.out() << program.err();
        if (watcher_) {
            ASSERT_TRUE(eventually([&] { return watcher_->out().find("item ") != std::string::npos; }));
        }
        {
            marlinde::testing::SqlProbe other(database());
            ASSERT_NO_FATAL_FAILURE(send_capture_behind_a_lock(other, cue));
            const std::size_t before = program.out().size();
            ending.end();
            ASSERT_TRUE(eventually([&] { return program.out().find(ending.logged, before) != std::string::npos; }))
                << program.out().substr(before);
            EXPECT_TRUE(program.running()) << "ended before its queued capture";
            other.exec("rollback");
        }
        EXPECT_EQ(program.wait_for(marlinde::testing::kEventuallyLimit), 0) << program.err();
        EXPECT_EQ(captured_bodies(), std::vector<std::string>{"sent before the end|e2e"});
        EXPECT_THAT(program.err(), Not(HasSubstr("AddressSanitizer")));
        program_.reset();
    }
}

// Another profile's file renamed over the database right before the end:
// SIGTERM at once, while the page writes, or SIGKILL at once once the
// program's writes have gone quiet. The next opener finds the copy whole
// with its own rows only: nothing of the program's log is replayed into it.
TEST_F(DesktopProgramTest, ADatabaseRenamedOverAMomentBeforeTheEndIsLeftAlone) {
    const fs::path script = dir_.path() / "captures.js";
    const fs::path cue = dir_.path() / "cue";
    marlinde::testing::write_text(script,
                                  "for (let i = 0; i < 30; i++) await marlindeNative.invoke('capture_item',"
                                  "  {body: 'kept ' + i, queueId: null, spaceId: null, source: 'e2e'});"
                                  " return 'quiet';\n"
                                  "//-- next\n"
                                  "for (let i = 0; ; i++) await marlindeNative.invoke('capture_item',"
                                  "  {body: 'more ' + i, queueId: null, spaceId: null, source: 'e2e'});");
    start_session_bus(false);
    for (const int end_signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(end_signal));
        fs::remove_all(database().parent_path());
        const fs::path incoming = dir_.path() / "incoming.sqlite";
        ASSERT_NO_FATAL_FAILURE(write_other_profile(incoming));
        ChildProcess& program = start(probed(script, cue));
        ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 1; }, std::chrono::seconds(60)))
            << program.out() << program.err();
        if (end_signal == SIGTERM) {
            // Writes under way, the last a moment ago.
            marlinde::testing::write_text(fs::path(cue.string() + ".2"), "");
            ASSERT_TRUE(eventually([&] { return captured_bodies().size() > 40; })) << program.out();
        } else {
            ASSERT_TRUE(eventually([&] { return log_emptied(database()); })) << "the log was never truncated";
        }
        fs::rename(incoming, database());
        ::kill(program.pid(), end_signal);
        EXPECT_EQ(program.wait_for(marlinde::testing::kEventuallyLimit), end_signal == SIGTERM ? 0 : 128 + SIGKILL);
        EXPECT_EQ(integrity_of(database()), "ok");
        EXPECT_EQ(captured_bodies(), std::vector<std::string>{"another profile's|copy"});
        program_.reset();
    }
}

// A copy renamed in while the program's capture waits for another
// process's write lock: the program lets go of the names beside the file at
// once, so the command line writes into the copy as it is, and nothing the
// program does afterwards (its capture, its quit) touches the copy.
TEST_F(DesktopProgramTest, TheCommandLineWritesIntoACopyRenamedInWhileTheProgramWaitsOnALock) {
    const fs::path incoming = dir_.path() / "incoming.sqlite";
    {
        auto copy = open_local_store_at(incoming);
        ASSERT_TRUE(copy) << copy.error().joined();
        ASSERT_TRUE(capture_item_in_store(*copy, "another profile's", std::nullopt, std::nullopt, "copy", {}));
    }
    const fs::path script = dir_.path() / "probe.js";
    const fs::path cue = dir_.path() / "cue";
    marlinde::testing::write_text(script,
                                  "return 'ready';\n"
                                  "//-- next\n"
                                  "marlindeNative.invoke('capture_item', {body: 'into the old file', queueId: null,"
                                  " spaceId: null, source: 'e2e'}); return 'sent';");
    ChildProcess& program = start_probed(script, cue);
    ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 1; }, std::chrono::seconds(60)))
        << program.out() << program.err();
    {
        marlinde::testing::SqlProbe other(database());
        ASSERT_NO_FATAL_FAILURE(send_capture_behind_a_lock(other, cue));
        fs::rename(incoming, database());
        ASSERT_TRUE(eventually([&] { return log_has("was moved or replaced; its connections retire"); }))
            << program.out();
        for (const char* body : {"first", "second", "third"})
            ASSERT_EQ(cli({"capture", body, "--db", database().string()}), 0);
        other.exec("rollback");
    }
    close_main_window_to_quit();
    EXPECT_EQ(integrity_of(database()), "ok");
    auto bodies = captured_bodies();
    std::ranges::sort(bodies);
    EXPECT_EQ(bodies, (std::vector<std::string>{"another profile's|copy", "first|cli", "second|cli", "third|cli"}));
}

// A database path through a link and then "..": the kernel's place, not
// the one the text suggests. Well past the watch's first look, captures go on.
TEST_F(DesktopProgramTest, APathThroughALinkAndUpIsNoMove) {
    fs::create_directories(dir_.path() / "deep" / "inner");
    fs::create_directories(dir_.path() / "deep" / "db");
    fs::create_symlink(dir_.path() / "deep" / "inner", dir_.path() / "lnk");
    const fs::path spelled = dir_.path() / "lnk" / ".." / "db" / "marlinde.sqlite";
    const fs::path file = dir_.path() / "deep" / "db" / "marlinde.sqlite";
    const fs::path script = dir_.path() / "probe.js";
    const fs::path cue = dir_.path() / "cue";
    const std::string capture =
        "return await marlindeNative.invoke('capture_item', {body: 'mine', queueId: null, spaceId: null,"
        " source: 'e2e'}).then(() => 'captured', (e) => String(e));";
    marlinde::testing::write_text(script, capture + "\n//-- next\n" + capture);
    start_session_bus(false);
    Environment env = probed(script, cue);
    env["MARLINDE_DB"] = spelled.string();
    ChildProcess& program = start(env);
    ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 1; }, std::chrono::seconds(60)))
        << program.out() << program.err();
    ASSERT_TRUE(eventually([&] { return log_emptied(file); })) << program.out();
    marlinde::testing::write_text(fs::path(cue.string() + ".2"), "");
    ASSERT_TRUE(eventually([&] { return probe_answers(program.err()).size() == 2; }));
    EXPECT_EQ(probe_answers(program.err()), (std::vector<std::string>{"\"captured\"", "\"captured\""}));
    EXPECT_FALSE(log_has("was moved or replaced"));
    EXPECT_FALSE(fs::exists(dir_.path() / "db"));
    close_main_window_to_quit();
}

}  // namespace
}  // namespace marlinde::desktop_test
