// The shell with real GTK windows and WebKit views on an X server of the
// test's own: the embedded page, the bridge, events to hidden views, the
// refusal of foreign pages and navigation, the asset scope, the clipboard
// image and close-to-tray.
#include "desktop_shell/gtk/shell.hpp"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "core/testing/log_capture.hpp"
#include "core/testing/temp_dir.hpp"
#include "desktop_commands/testing/command_harness.hpp"
#include "desktop_services/testing/files.hpp"
#include "desktop_shell/app_config/app_config.hpp"
#include "core/json/json_text.hpp"
#include "desktop_shell/gtk/bridge_message.hpp"
#include "desktop_shell/gtk/webkit_test_support.hpp"
#include "desktop_shell/quick_capture/quick_capture_resize.hpp"
#include "desktop_shell/startup/desktop_runtime.hpp"
#include "desktop_shell/testing/web_processes.hpp"

// Xlib's macros (None, Bool, Status) last, after every C++ header.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace marlinde::desktop_shell::gtk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::pump_until;
using testing::run_script;

struct RecordedCall {
    std::string name;
    std::string args;
    std::string label;
};

class ShellTest : public ::testing::Test {
protected:
    // One X server for the process: GTK keeps its display open.
    static marlinde::testing::XServer& server() {
        static marlinde::testing::XServer server;
        return server;
    }

    void SetUp() override {
        prepare();
        start_shell();
    }

    void prepare() {
        testing::prepare_webkit_environment(server().display());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        data_ = dir_.path() / "profile";
        fs::create_directories(data_ / "assets/items/item_1");
    }

    void start_shell() {
        make_shell();
        ASSERT_TRUE(shell_->create_main_window());
        ASSERT_TRUE(shell_->create_quick_capture_window());
        ASSERT_TRUE(wait_for_page(kMainWindowLabel));
        ASSERT_TRUE(wait_for_page(kQuickCaptureWindowLabel));
    }

    // The shell and its command handler, without windows.
    void make_shell() {
        ShellSettings settings;
        settings.profile = "stable";
        settings.database_path = data_ / "marlinde.sqlite";
        settings.web_data_directory = dir_.path() / "web";
        settings.application = false;
        settings.web_process_reload_interval = reload_interval_;
        settings.quick_capture_page_delay = quick_capture_page_delay_;
        shell_ = Shell::create(std::move(settings));
        // Stands in for the dispatcher, which answers every other name as not found.
        shell_->set_command_handler([this](BridgeCall call, BridgeAnswer answer) {
            calls_.push_back({call.name, call.args_json, call.window_label});
            if (call.name == "get_app_version") {
                answer(true, R"({"version":"0.3.0"})");
            } else if (call.name == "get_next_item") {
                answer(true, large_answer());
            } else if (auto found = kLargeAnswers.find(call.name); found != kLargeAnswers.end()) {
                answer(true, found->second);
            } else if (call.name == "large_records_slice") {
                // The large list's text in slices small enough for the plain reply.
                // {"text":<the slice from the byte offset asked for>,"next":<offset>},
                // cut between characters.
                const std::string& text = kLargeAnswers.at("large_records");
                const auto at = std::min<std::size_t>(std::stoul(call.args_json), text.size());
                auto next = std::min(at + 65536, text.size());
                while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) --next;
                std::string slice = "{\"text\":";
                marlinde::json::append_json_string(slice, std::string_view(text).substr(at, next - at));
                answer(true, slice + ",\"next\":" + std::to_string(next) + "}");
            } else if (call.name == "rename_space") {
                answer(false, "space not found");
            } else {
                answer(false, desktop_commands::command_not_found_text(call.name));
            }
        });
    }

    // Answers past the size that goes by script, under names of their own (the
    // page's first display calls the real ones): records with every kind of
    // JSON value and escape; the same with a "__proto__" member, and with
    // another member; text that is no JSON.
    static std::string large_records(std::string_view extra_member) {
        std::string list = "[";
        for (int i = 0; i < 4000; ++i)
            list += fmt::format(
                R"({}{{"id":"item_{}","body":"Zürich 東京 🙂 \"q\" \\ \n\t \u0000 \u2028    </script>","n":{},)"
                R"("big":1e300,"neg":-0.5,"none":null,"yes":true,"list":[[],{{}},[1,[2]]]{}}})",
                i ? "," : "", i, i * 12345678901LL, extra_member);
        return list + "]";
    }
    inline static const std::map<std::string, std::string> kLargeAnswers{
        {"large_records", large_records("")},
        {"large_records_with_proto", large_records(R"(,"__proto__":{"polluted":true})")},
        {"other_large_records", large_records(R"(,"other":1)")},
        {"large_text_that_is_no_json", std::string(300'000, '[')},
    };

    // A JSON list of 20,000 texts (660 KB) with characters of two, three and four bytes in UTF-8.
    static std::string large_answer() {
        std::string list = "[";
        for (int i = 0; i < 20000; ++i) list += fmt::format("{}\"{} Zürich 東京 🙂 end\"", i ? "," : "", i);
        return list + "]";
    }

    WebKitWebView* view(std::string_view label) { return WEBKIT_WEB_VIEW(shell_->web_view(label)); }
    GtkWidget* window(std::string_view label) { return GTK_WIDGET(shell_->window(label)); }

    bool wait_for_page(std::string_view label) {
        return pump_until([&] {
            if (webkit_web_view_is_loading(view(label))) return false;
            auto ready = run_script(view(label),
                                    "return document.readyState === 'complete' && "
                                    "document.getElementById('root').childElementCount > 0;");
            return ready.json == "true";
        });
    }

    std::string json(std::string_view label, const std::string& body) {
        auto result = run_script(view(label), body);
        EXPECT_TRUE(result.json) << result.error;
        return result.json.value_or("");
    }

    marlinde::testing::TempDir dir_;
    fs::path data_;
    std::chrono::milliseconds reload_interval_ = kWebProcessReloadInterval;
    // The quick-capture page follows the main page at once unless a test waits.
    std::chrono::milliseconds quick_capture_page_delay_{0};
    std::unique_ptr<Shell> shell_;
    std::vector<RecordedCall> calls_;
};

TEST_F(ShellTest, TheEmbeddedPageRunsCommandsThroughTheBridgeFromEitherWindow) {
    EXPECT_EQ(json(kQuickCaptureWindowLabel, "return document.body.dataset.surface;"), R"("quick-capture")");
    EXPECT_EQ(json(kMainWindowLabel, "return document.body.dataset.surface;"), R"("workbench")");
    calls_.clear();

    EXPECT_EQ(json(kQuickCaptureWindowLabel, "return await marlindeNative.invoke('get_app_version', {});"),
              R"({"version":"0.3.0"})");
    // (The views' own loading may call other commands meanwhile.)
    const auto version_call = std::find_if(calls_.begin(), calls_.end(),
                                           [](const RecordedCall& call) { return call.name == "get_app_version"; });
    ASSERT_NE(version_call, calls_.end());
    EXPECT_EQ(version_call->label, "quick-capture");
    EXPECT_EQ(version_call->args, "{}");

    // Failures reject with the command's text unchanged, an unknown name's included.
    EXPECT_EQ(json(kMainWindowLabel,
                   "try { await marlindeNative.invoke('rename_space', {spaceId: 's', name: null}); return 'resolved'; }"
                   " catch (e) { return e; }"),
              R"("space not found")");
    const auto rename_call = std::find_if(calls_.begin(), calls_.end(),
                                          [](const RecordedCall& call) { return call.name == "rename_space"; });
    ASSERT_NE(rename_call, calls_.end());
    EXPECT_EQ(rename_call->label, "main");
    // The arguments reach the handler as the page wrote them.
    EXPECT_EQ(rename_call->args, R"({"spaceId":"s","name":null})");
    EXPECT_EQ(
        json(kMainWindowLabel,
             "try { await marlindeNative.invoke('Get_App_Version', {}); return 'resolved'; } catch (e) { return e; }"),
        R"("Command Get_App_Version not found")");
}

TEST_F(ShellTest, ALargeAnswerOutsideAsciiReachesThePageWhole) {
    EXPECT_EQ(json(kMainWindowLabel,
                   "const list = await marlindeNative.invoke('get_next_item', {});"
                   " return [list.length, list[0], list[19999]];"),
              R"([20000,"0 Zürich 東京 🙂 end","19999 Zürich 東京 🙂 end"])");
}

TEST_F(ShellTest, LargeAnswersReachThePageAsTheirJsonTextReads) {
    ASSERT_GE(kLargeAnswers.at("large_records").size(), kScriptDeliveryThreshold);
    ASSERT_GT(array_parts(kLargeAnswers.at("large_records"), kScriptPartSize)->size(), 1u) << "it goes in parts";
    // Read through the plain replies in slices, then parsed in the page.
    EXPECT_EQ(json(kMainWindowLabel,
                   "let text = '';"
                   "for (let at = 0; ; ) {"
                   "  const slice = await marlindeNative.invoke('large_records_slice', at);"
                   "  if (slice.text === '') break; text += slice.text; at = slice.next; }"
                   "const expected = JSON.stringify(JSON.parse(text));"
                   "const list = await marlindeNative.invoke('large_records', {});"
                   "return [JSON.stringify(list) === expected, list.length,"
                   "  Object.getPrototypeOf(list[3999]) === Object.prototype];"),
              "[true,4000,true]");
    EXPECT_EQ(json(kMainWindowLabel,
                   "const list = await marlindeNative.invoke('large_records_with_proto', {});"
                   "return [Object.keys(list[7]).includes('__proto__'), list[7].polluted === undefined,"
                   "  Object.getPrototypeOf(list[7]) === Object.prototype, list[7].__proto__ === Object.prototype];"),
              "[true,true,true,false]");
}

// Equal large answers share the value the page holds, frozen: no caller can
// change what another, or a later answer, sees.
TEST_F(ShellTest, EqualLargeAnswersAreOneFrozenValueAndANewPageGetsItWhole) {
    EXPECT_EQ(json(kMainWindowLabel,
                   "const call = (name) => marlindeNative.invoke(name, {});"
                   "const first = await call('large_records');"
                   "const [again, together] = await Promise.all([call('large_records'), call('large_records')]);"
                   "const changed = [Reflect.set(again[0], 'id', 'changed'), Reflect.set(together, 0, null),"
                   "  Reflect.deleteProperty(first[3999].list[2], 1)];"
                   "const other = await call('other_large_records');"
                   "const after = await call('large_records');"
                   "return [changed, again[0].id, together[0].id, after[0].id, Object.isFrozen(after[3999].list[2][1]),"
                   "  other[0].other, JSON.stringify(after) === JSON.stringify(first)];"),
              R"([[false,false,false],"item_0","item_0","item_0",true,1,true])");
    webkit_web_view_reload(view(kMainWindowLabel));
    ASSERT_TRUE(wait_for_page(kMainWindowLabel));
    EXPECT_EQ(json(kMainWindowLabel,
                   "const list = await marlindeNative.invoke('large_records', {});"
                   "return [list.length, list[3999].id];"),
              R"([4000,"item_3999"])");
}

TEST_F(ShellTest, ALargeAnswerThatIsNoJsonFailsTheCallAndThePageGoesOn) {
    EXPECT_EQ(json(kMainWindowLabel,
                   "try { await marlindeNative.invoke('large_text_that_is_no_json', {}); return 'resolved'; }"
                   " catch (e) { return 'rejected'; }"),
              R"("rejected")");
    EXPECT_EQ(json(kMainWindowLabel, "return (await marlindeNative.invoke('get_app_version', {})).version;"),
              R"("0.3.0")");
}

TEST_F(ShellTest, EventsReachEveryViewHiddenOnesIncluded) {
    ASSERT_FALSE(gtk_widget_get_visible(window(kQuickCaptureWindowLabel)));
    const std::string subscribe =
        "globalThis.received = []; await marlindeNative.listen('marlinde://items-changed', "
        "(e) => received.push([e.event, e.payload])); return true;";
    json(kQuickCaptureWindowLabel, subscribe);
    json(kMainWindowLabel, subscribe);

    const std::string payload = R"({"id":"item_1","body":"<img src=x onerror=alert(1)> \"quoted\" \u2028 end"})";
    ASSERT_TRUE(shell_->deliver_to_web_views("marlinde://items-changed", payload));
    ASSERT_TRUE(shell_->deliver_to_web_views("marlinde://sync-status-changed", R"({"state":"synced"})"));
    const std::string expected = R"(["marlinde://items-changed","item_1","<img src=x onerror=alert(1)> \"quoted\" )"
                                 "\u2028"
                                 R"( end"])";
    for (auto label : {kQuickCaptureWindowLabel, kMainWindowLabel}) {
        EXPECT_TRUE(pump_until([&] { return json(label, "return received.length;") == "1"; })) << label;
        EXPECT_EQ(json(label, "return [received[0][0], received[0][1].id, received[0][1].body];"), expected) << label;
    }

    // A subscription that has ended hears nothing more.
    json(kMainWindowLabel,
         "globalThis.later = 0; const stop = await marlindeNative.listen('marlinde://items-changed', () => later++);"
         " stop(); return true;");
    ASSERT_TRUE(shell_->deliver_to_web_views("marlinde://items-changed", "{}"));
    EXPECT_TRUE(pump_until([&] { return json(kMainWindowLabel, "return received.length;") == "2"; }));
    EXPECT_EQ(json(kMainWindowLabel, "return later;"), "0");
}

TEST_F(ShellTest, NavigationAwayFromOurPagesIsRefused) {
    marlinde::testing::LogCapture log;
    auto refusals = [&] {
        int refused = 0;
        for (const auto& record : log.at(LogLevel::Warn))
            if (record.message.starts_with("navigation refused label=main")) ++refused;
        return refused;
    };
    auto still_ours = [&] {
        pump_until([] { return false; }, std::chrono::milliseconds(500));
        return !webkit_web_view_is_loading(view(kMainWindowLabel)) &&
               is_app_page_url(webkit_web_view_get_uri(view(kMainWindowLabel)));
    };
    webkit_web_view_load_uri(view(kMainWindowLabel), "data:text/html,<p>elsewhere</p>");
    EXPECT_TRUE(pump_until([&] { return refusals() == 1; }));
    EXPECT_TRUE(still_ours());
    webkit_web_view_load_uri(view(kMainWindowLabel), "http://127.0.0.1:9/evil.html");
    EXPECT_TRUE(pump_until([&] { return refusals() == 2; }));
    EXPECT_TRUE(still_ours());
    // From the page itself: a top-level navigation and a new window.
    json(kMainWindowLabel, "location.href = 'http://127.0.0.1:9/evil.html'; return true;");
    EXPECT_TRUE(still_ours());
    json(kMainWindowLabel, "window.open('http://127.0.0.1:9/popup.html'); return true;");
    EXPECT_TRUE(still_ours());
    EXPECT_EQ(json(kMainWindowLabel, "return typeof marlindeNative.invoke;"), R"("function")");
}

TEST_F(ShellTest, AMessageFromAForeignPageIsRefusedWithoutReachingTheCommands) {
    // A page of another origin loaded into the view with the navigation
    // guard held off: it gets no bridge object, and its own messages to the
    // handler are refused.
    const gulong guard =
        g_signal_handler_find(view(kMainWindowLabel), G_SIGNAL_MATCH_ID,
                              g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr, nullptr);
    ASSERT_NE(guard, 0u);
    g_signal_handler_block(view(kMainWindowLabel), guard);
    // Another host of our own scheme is another origin (the scheme answers it "not found").
    webkit_web_view_load_uri(view(kMainWindowLabel), "marlinde-app://evil.example/page.html");
    ASSERT_TRUE(pump_until([&] {
        const char* uri = webkit_web_view_get_uri(view(kMainWindowLabel));
        return uri && std::string_view(uri).starts_with("marlinde-app://evil.example/") &&
               !webkit_web_view_is_loading(view(kMainWindowLabel));
    })) << webkit_web_view_get_uri(view(kMainWindowLabel));
    calls_.clear();
    EXPECT_EQ(json(kMainWindowLabel, "return typeof globalThis.marlindeNative;"), R"("undefined")");
    EXPECT_EQ(json(kMainWindowLabel,
                   "const reply = await window.webkit.messageHandlers.marlinde.postMessage("
                   "['invoke', 'get_app_version', '{}']);"
                   " const answer = JSON.parse(reply); return [answer.ok, answer.error];"),
              R"([false,"bridge message refused: the page is not Marlinde's"])");
    EXPECT_TRUE(std::none_of(calls_.begin(), calls_.end(),
                             [](const RecordedCall& call) { return call.name == "get_app_version"; }));

    // Nor do events reach it.
    json(kMainWindowLabel, "globalThis.leaked = false; return true;");
    ASSERT_TRUE(shell_->deliver_to_web_views("marlinde://items-changed", R"({"secret":1})"));
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(json(kMainWindowLabel, "return typeof __marlindeShell;"), R"("undefined")");
}

TEST_F(ShellTest, MalformedBridgeMessagesAreAnsweredWithAnError) {
    const std::pair<std::string, std::string> cases[] = {
        {"['launch']", "malformed bridge message: unknown operation launch"},
        {"['invoke', 'rename_space']",
         "malformed bridge message: an invoke message has a command name and its arguments"},
        {"['window', 'fly']", "malformed bridge message: unknown window action fly"},
        {"['invoke', 'rename_space', {}]", "malformed bridge message: the message is not a list of texts"},
        {"'{\"op\":\"invoke\"}'", "malformed bridge message: the message is not a list of texts"},
        {"42", "malformed bridge message: the message is not a list of texts"},
        {"['a', 'b', 'c', 'd']", "malformed bridge message: the message is not a list of texts"},
    };
    for (const auto& [message, error] : cases)
        EXPECT_EQ(json(kMainWindowLabel,
                       "const answer = JSON.parse(await window.webkit.messageHandlers.marlinde.postMessage(" + message +
                           ")); return [answer.ok, answer.error];"),
                  R"([false,")" + error + R"("])")
            << message;
    EXPECT_TRUE(std::none_of(calls_.begin(), calls_.end(), [](const RecordedCall& call) {
        return call.name == "launch" || call.name == "rename_space";
    }));
}

TEST_F(ShellTest, ArgumentsNestedTooDeepAreAnsweredWithAnErrorAndThePageGoesOn) {
    // The program's own handler and dispatcher behind the bridge.
    desktop_commands::testing::CommandHarness commands;
    shell_->set_command_handler(make_command_handler(commands.app));
    // 100,000 levels, written as text: the page's own JSON writer would give up first.
    const std::string answer =
        json(kMainWindowLabel,
             "const deep = '{\"view\":' + '['.repeat(100000) + ']'.repeat(100000) + '}';"
             " const answer = JSON.parse(await window.webkit.messageHandlers.marlinde.postMessage("
             "['invoke', 'list_items', deep])); return [answer.ok, answer.error];");
    EXPECT_EQ(answer, R"([false,"invalid args for command `list_items`: nested deeper than 64 levels"])");
    EXPECT_EQ(json(kMainWindowLabel, "return (await marlindeNative.invoke('list_items', {view: 'inbox'})).length;"),
              "0");
}

TEST_F(ShellTest, AssetUrlsLoadOnlyFilesInsideTheScope) {
    // A 1 x 1 PNG inside the scope, and the same image outside it.
    const std::string png(
        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
        "c\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae"
        "B`\x82",
        70);
    marlinde::testing::write_text(data_ / "assets/items/item_1/a b.png", png);
    fs::create_directories(dir_.path() / "outside");
    marlinde::testing::write_text(dir_.path() / "outside/x.png", png);

    auto loads = [&](const std::string& url) {
        return json(kMainWindowLabel,
                    "return await new Promise((resolve) => { const img = new Image();"
                    " img.onload = () => resolve('loaded'); img.onerror = () => resolve('refused');"
                    " img.src = " +
                        std::string("'") + url + "'; });");
    };
    const std::string prefix(kAssetUrlPrefix);
    EXPECT_EQ(loads(prefix + (data_ / "assets/items/item_1").string() + "/a%20b.png"), R"("loaded")");
    EXPECT_EQ(loads(prefix + (dir_.path() / "outside/x.png").string()), R"("refused")");
    EXPECT_EQ(loads(prefix + (data_ / "assets/items/item_1").string() + "/..%2F..%2F..%2F..%2Foutside%2Fx.png"),
              R"("refused")");
    EXPECT_EQ(loads(prefix + (data_ / "assets/items/item_1").string() + "/%2E%2E/%2E%2E/%2E%2E/%2E%2E/outside/x.png"),
              R"("refused")");
}

TEST_F(ShellTest, AClipboardImageReachesThePageAsRgbaAndTextIsNoImage) {
    const fs::path image = dir_.path() / "clip.png";
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pixbuf, 0x1F5E4AFF);
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, image.c_str(), "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);

    gtk_clipboard_set_text(clipboard, "just text", -1);
    EXPECT_THAT(json(kQuickCaptureWindowLabel,
                     "try { await marlindeNative.readClipboardImage(); return 'resolved'; } catch (e) { return e; }"),
                HasSubstr("clipboard is empty"));

    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(image.c_str(), nullptr);
    ASSERT_NE(loaded, nullptr);
    gtk_clipboard_set_image(clipboard, loaded);
    g_object_unref(loaded);
    EXPECT_EQ(json(kQuickCaptureWindowLabel,
                   "const image = await marlindeNative.readClipboardImage();"
                   " const bytes = atob(image.rgbaBase64);"
                   " return [image.width, image.height, bytes.length, bytes.charCodeAt(0), bytes.charCodeAt(1),"
                   " bytes.charCodeAt(2), bytes.charCodeAt(3)];"),
              "[3,2,24,31,94,74,255]");
}

TEST_F(ShellTest, CloseRequestsHideBothWindowsAndKeepTheirPages) {
    marlinde::testing::LogCapture log;
    json(kMainWindowLabel, "globalThis.kept = 'state'; return true;");
    json(kMainWindowLabel, "await marlindeNative.window.close(); return true;");
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(window(kMainWindowLabel)); }));
    EXPECT_TRUE(shell_->has_window(kMainWindowLabel));

    ASSERT_TRUE(shell_->show_quick_capture_window());
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_visible(window(kQuickCaptureWindowLabel)); }));
    gtk_window_close(GTK_WINDOW(window(kQuickCaptureWindowLabel)));
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_visible(window(kQuickCaptureWindowLabel)); }));

    ASSERT_TRUE(shell_->show_main_window());
    EXPECT_EQ(json(kMainWindowLabel, "return kept;"), R"("state")");
    std::vector<std::string> lines;
    for (const auto& record : log.records())
        if (record.target == "marlinde_desktop::window") lines.push_back(record.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"close request hides window to tray label=main",
                                               "window hidden to tray label=main",
                                               "close request hides window to tray label=quick-capture",
                                               "window hidden to tray label=quick-capture"}));
}

// Whether `text` is in a file under `dir`, as UTF-8 or as the UTF-16 in which
// WebKit's storage keeps its values.
bool stored_under(const fs::path& dir, const std::string& text) {
    std::string wide;
    for (char c : text) wide += {c, '\0'};
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = marlinde::testing::read_text(entry.path());
        if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
    }
    return false;
}

TEST_F(ShellTest, LocalStorageOutlivesTheShell) {
    json(kMainWindowLabel, "localStorage.setItem('marlinde:update-check:stable', '1700000000000'); return true;");
    shell_.reset();
    // The storage writes its values out a moment after the shell has gone.
    ASSERT_TRUE(pump_until([&] { return stored_under(dir_.path() / "web" / "data", "1700000000000"); }));
    start_shell();
    EXPECT_EQ(json(kMainWindowLabel, "return localStorage.getItem('marlinde:update-check:stable');"),
              R"("1700000000000")");
}

TEST_F(ShellTest, ItsWebProcessesDrawIntoSharedMemoryRatherThanDmaBuffers) {
    ASSERT_TRUE(wait_for_page(kMainWindowLabel));
    const auto processes = marlinde::testing::web_processes_below(getpid());
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes)
        EXPECT_EQ(marlinde::testing::process_environment_value(pid, "WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
}

TEST_F(ShellTest, TheQuickCaptureWindowIsFixedAt640By280UntilItsHeightIsSet) {
    ASSERT_TRUE(shell_->show_quick_capture_window());
    GtkWindow* quick = GTK_WINDOW(window(kQuickCaptureWindowLabel));
    EXPECT_FALSE(gtk_window_get_resizable(quick));
    EXPECT_FALSE(gtk_window_get_decorated(quick));
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window(kMainWindowLabel))));
    auto size_is = [&](GtkWindow* w, int width, int height) {
        return pump_until([&] {
            int got_width = 0;
            int got_height = 0;
            gtk_window_get_size(w, &got_width, &got_height);
            return got_width == width && got_height == height;
        });
    };
    EXPECT_TRUE(size_is(quick, 640, 280));
    EXPECT_TRUE(size_is(GTK_WINDOW(window(kMainWindowLabel)), 1120, 720));
    ASSERT_TRUE(shell_->set_quick_capture_frame_height(356));
    EXPECT_TRUE(size_is(quick, 640, 356));
    ASSERT_TRUE(shell_->set_quick_capture_frame_height(280));
    EXPECT_TRUE(size_is(quick, 640, 280));
}

// The shell before its windows exist, as the program starts it.
class ShellStartTest : public ShellTest {
protected:
    void SetUp() override {
        prepare();
        make_shell();
    }

    bool has_page(std::string_view label) { return webkit_web_view_get_uri(view(label)) != nullptr; }
};

TEST_F(ShellStartTest, TheHiddenQuickCapturePageLoadsOnceTheMainPageHasLoaded) {
    ASSERT_TRUE(shell_->create_main_window());
    ASSERT_TRUE(shell_->create_quick_capture_window());
    EXPECT_TRUE(has_page(kMainWindowLabel));
    EXPECT_FALSE(has_page(kQuickCaptureWindowLabel));
    ASSERT_TRUE(wait_for_page(kMainWindowLabel));
    ASSERT_TRUE(wait_for_page(kQuickCaptureWindowLabel));
    EXPECT_EQ(json(kQuickCaptureWindowLabel, "return document.body.dataset.surface;"), R"("quick-capture")");
}

// The program waits a while after the main page before it loads the hidden one.
class QuickCapturePageWaitTest : public ShellStartTest {
protected:
    void SetUp() override {
        quick_capture_page_delay_ = std::chrono::hours(1);
        ShellStartTest::SetUp();
    }
};

TEST_F(QuickCapturePageWaitTest, TheHiddenPageWaitsAfterTheMainPageButAShownWindowLoadsItAtOnce) {
    ASSERT_TRUE(shell_->create_main_window());
    ASSERT_TRUE(shell_->create_quick_capture_window());
    ASSERT_TRUE(wait_for_page(kMainWindowLabel));
    (void)pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(has_page(kQuickCaptureWindowLabel));
    ASSERT_TRUE(shell_->show_quick_capture_window());
    EXPECT_TRUE(has_page(kQuickCaptureWindowLabel));
    ASSERT_TRUE(wait_for_page(kQuickCaptureWindowLabel));
}

TEST_F(ShellStartTest, AQuickCaptureWindowShownBeforeTheMainPageHasLoadedLoadsItsPageAtOnce) {
    ASSERT_TRUE(shell_->create_main_window());
    ASSERT_TRUE(shell_->create_quick_capture_window());
    ASSERT_TRUE(shell_->show_quick_capture_window());
    EXPECT_TRUE(has_page(kQuickCaptureWindowLabel));
    ASSERT_TRUE(wait_for_page(kQuickCaptureWindowLabel));
    ASSERT_TRUE(wait_for_page(kMainWindowLabel));
}

// Every end of a web process falls within the reload interval after the first.
class WebProcessEndTest : public ShellTest {
protected:
    void SetUp() override {
        reload_interval_ = std::chrono::hours(1);
        ShellTest::SetUp();
    }
    // What lies over the main window's page: the message's button, or null.
    GtkWidget* reload_button() {
        GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window(kMainWindowLabel)));
        GtkWidget* button = nullptr;
        GList* layers = gtk_container_get_children(GTK_CONTAINER(overlay));
        for (GList* layer = layers; layer; layer = layer->next) {
            if (!GTK_IS_BOX(layer->data)) continue;
            GList* parts = gtk_container_get_children(GTK_CONTAINER(layer->data));
            for (GList* part = parts; part; part = part->next)
                if (GTK_IS_BUTTON(part->data)) button = GTK_WIDGET(part->data);
            g_list_free(parts);
        }
        g_list_free(layers);
        return button;
    }
    bool logged(const marlinde::testing::LogCapture& log, const std::string& message) {
        const auto& records = log.records();
        return std::any_of(records.begin(), records.end(),
                           [&](const marlinde::testing::LogRecord& r) { return r.message == message; });
    }
};

TEST_F(WebProcessEndTest, AnEndedPageIsLoadedAgainAndEndingAgainSoonShowsAMessageThatReloads) {
    marlinde::testing::LogCapture log;
    json(kMainWindowLabel, "globalThis.marker = 'old page'; return true;");
    ASSERT_FALSE(marlinde::testing::kill_web_processes_below(getpid()).empty());
    ASSERT_TRUE(pump_until(
        [&] { return logged(log, "web view process ended label=main reason=crashed: loading the page again"); }));
    ASSERT_TRUE(wait_for_page(kMainWindowLabel));
    EXPECT_EQ(json(kMainWindowLabel, "return typeof globalThis.marker;"), R"("undefined")");
    EXPECT_EQ(reload_button(), nullptr);

    // Ended again within the interval: a message covers the page, whose button loads it again.
    ASSERT_FALSE(marlinde::testing::kill_web_processes_below(getpid()).empty());
    ASSERT_TRUE(pump_until([&] { return reload_button() != nullptr; }));
    EXPECT_TRUE(
        logged(log, "web view process ended again soon after loading label=main reason=crashed: showing a message"));
    gtk_button_clicked(GTK_BUTTON(reload_button()));
    EXPECT_EQ(reload_button(), nullptr);
    ASSERT_TRUE(wait_for_page(kMainWindowLabel));
    EXPECT_EQ(json(kMainWindowLabel, "return (await marlindeNative.invoke('get_app_version', {})).version;"),
              R"("0.3.0")");
}

class QuickCaptureHeightTest : public ShellTest {
protected:
    // The height of the X window itself, as the user sees it.
    int x_height() {
        GdkWindow* gdk = gtk_widget_get_window(window(kQuickCaptureWindowLabel));
        if (!gdk) return 0;
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        XGetGeometry(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &root, &x, &y, &width, &height, &border, &depth);
        return width == 640 ? static_cast<int>(height) : -static_cast<int>(width);
    }
    // Settled at `height`: the X window has it once every pending event is handled.
    bool settles_at(int height) {
        return pump_until([&] { return x_height() == height && !gtk_events_pending() && x_height() == height; });
    }
    void shown() {
        ASSERT_TRUE(shell_->show_quick_capture_window());
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window(kQuickCaptureWindowLabel)); }));
        ASSERT_TRUE(settles_at(280)) << x_height();
    }
};

TEST_F(QuickCaptureHeightTest, StepsThatRunBackToBackBehindABusyLoopEndAtTheLastOne) {
    shown();
    for (bool expanded : {true, false}) {
        // Steps queued while the main thread was busy all run in one go.
        const auto resize = quick_capture_resize_for(expanded);
        for (int step = 1; step <= kQuickCaptureResizeSteps; ++step)
            ASSERT_TRUE(shell_->set_quick_capture_frame_height(quick_capture_frame_height(resize, step)));
        EXPECT_TRUE(settles_at(resize.to)) << "expanded=" << expanded << " height=" << x_height();
    }
}

TEST_F(QuickCaptureHeightTest, AHiddenWindowTakesTheHeightAtOnceAndIsShownAtIt) {
    ASSERT_TRUE(shell_->set_quick_capture_expanded(true));
    ASSERT_TRUE(shell_->show_quick_capture_window());
    EXPECT_TRUE(settles_at(356)) << x_height();
    ASSERT_TRUE(shell_->hide_window(kQuickCaptureWindowLabel));
    ASSERT_TRUE(shell_->set_quick_capture_expanded(false));
    ASSERT_TRUE(shell_->show_quick_capture_window());
    EXPECT_TRUE(settles_at(280)) << x_height();
}

TEST_F(QuickCaptureHeightTest, AWindowShownDuringAnAnimationHasTheHeightAskedForAndKeepsIt) {
    shown();
    ASSERT_TRUE(shell_->set_quick_capture_expanded(true));
    // Hidden and shown again before the animation's steps have run.
    ASSERT_TRUE(shell_->hide_window(kQuickCaptureWindowLabel));
    ASSERT_TRUE(shell_->show_quick_capture_window());
    int width = 0;
    int height = 0;
    gtk_widget_get_size_request(GTK_WIDGET(view(kQuickCaptureWindowLabel)), &width, &height);
    EXPECT_EQ(height, 356);
    EXPECT_TRUE(settles_at(356)) << x_height();
    // Asking again for the height it has moves nothing.
    ASSERT_TRUE(shell_->set_quick_capture_expanded(true));
    gtk_widget_get_size_request(GTK_WIDGET(view(kQuickCaptureWindowLabel)), &width, &height);
    EXPECT_EQ(height, 356);
}

}  // namespace
}  // namespace marlinde::desktop_shell::gtk
