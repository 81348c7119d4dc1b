// The built marlinde_ui_host over HTTP, as the web UI's end-to-end tests use it.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sqlite/db.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/eventually.hpp"
#include "core/testing/temp_dir.hpp"

// Runs the host program as a child process on a temporary database and checks its HTTP answers,
// its event stream and the files it leaves on disk. HostProcess starts the child and reads its
// address from the first line of its output; invoke posts one command and returns the parsed
// answer. Tests then read back what the host recorded through routes such as /calls, /opened and
// /emitted. Later tests remove, rename or replace the database under the running host, and some
// open the file directly with SQLite to see what remains.
extern char** environ;

namespace {

using nlohmann::json;

// The program, started with the arguments given, until the test ends.
class HostProcess {
public:
    // Blocks until the child has printed one whole line or closed its output, so a test can
    // connect as soon as the constructor returns. Failure to make the pipe or to spawn throws, but
    // a child that starts and then exits only leaves the address empty.
    explicit HostProcess(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, and the read end is
        // closed there because only the parent reads.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The program's path goes in as argv[0]. This has to come before the pointers are
        // collected, since inserting moves the strings they would point into.
        args.insert(args.begin(), MARLINDE_UI_HOST);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The child gets the test's own environment. pid_ is set here and stays -1 if the spawn
        // fails, in which case the constructor throws and the destructor never runs.
        if (posix_spawn(&pid_, MARLINDE_UI_HOST, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn marlinde_ui_host");
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // With the parent's write end closed, read returns 0 when the child exits without
        // printing, so the loop ends instead of hanging. Reading one byte at a time stops exactly
        // at the newline, which is not stored.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') base_url_ += c;
        ::close(out[0]);
    }
    // Asks the host to stop and waits without a time limit until it has ended, so its files are no
    // longer in use when the TempDir declared before it is removed. A host that is already dead
    // but not yet waited for still owns its pid, so the signal cannot reach another process.
    ~HostProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    const std::string& base_url() const { return base_url_; }
    pid_t pid() const { return pid_; }

private:
    // Valid until the destructor's waitpid, even if a test has killed the process in between.
    pid_t pid_ = -1;
    // The child's first output line; empty when it ended before printing one.
    std::string base_url_;
};

// Sends one command as the named window and returns the host's answer object, either ok with a
// value or not ok with an error. Refused commands also come with status 200, so tests compare
// their error text in the body.
json invoke(httplib::Client& client, const std::string& name, json args, const std::string& window = "main") {
    auto reply =
        client.Post("/invoke", json{{"name", name}, {"args", args}, {"window", window}}.dump(), "application/json");
    // A lost connection or another status becomes an object without "ok", so a check such as
    // answer["ok"] == true fails and can print the object, instead of the test dereferencing an
    // empty reply.
    if (!reply || reply->status != 200) return json{{"transport", "failed"}};
    return json::parse(reply->body);
}

// Walks one host through a whole session. Order matters: /calls is later read by position, so the
// capture must stay the first command and the unknown one the second.
TEST(UiHostTest, AnswersCallsStreamsEventsAndRecordsCallsAndOpenedFiles) {
    marlinde::testing::TempDir dir;
    HostProcess host({"--db", (dir.path() / "marlinde.sqlite").string()});
    ASSERT_TRUE(host.base_url().starts_with("http://127.0.0.1:")) << host.base_url();
    httplib::Client client(host.base_url());
    client.set_read_timeout(30, 0);

    // A reader of the event stream, collecting what arrives.
    std::mutex mutex;
    // Written by the reader thread and searched by the test thread, both under the mutex.
    std::string streamed;
    // Looked at only when a piece of the stream arrives, so the reader ends at the next piece
    // after it is set, or when its read times out.
    std::atomic<bool> stop = false;
    std::thread reader([&] {
        // A client of its own, because this Get does not return while the stream is open and the
        // other calls must go on meanwhile.
        httplib::Client events(host.base_url());
        events.set_read_timeout(30, 0);
        events.Get("/events", [&](const char* data, std::size_t length) {
            std::lock_guard lock(mutex);
            streamed.append(data, length);
            return !stop.load();
        });
    });
    auto streamed_has = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        return streamed.find(text) != std::string::npos;
    };
    // Waits until the stream is open before the first capture; an event sent earlier could be
    // missed and the last check would then fail.
    EXPECT_TRUE(marlinde::testing::eventually([&] { return streamed_has(": connected"); }));

    auto captured = invoke(client, "capture_item",
                           {{"body", "from the host"}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "e2e"}});
    ASSERT_EQ(captured["ok"], true) << captured.dump();
    EXPECT_EQ(captured["value"]["body"], "from the host");
    // An unknown name is an ordinary refusal, and it is still recorded in /calls.
    EXPECT_EQ(invoke(client, "no_such_command", json::object()),
              (json{{"ok", false}, {"error", "Command no_such_command not found"}}));
    // The same command with the same arguments is refused from "main" and accepted from
    // "quick-capture", so it is the window sent with the call that decides.
    EXPECT_EQ(invoke(client, "hide_quick_capture", json::object())["error"],
              "hide_quick_capture can only be called from the quick-capture window");
    EXPECT_EQ(invoke(client, "hide_quick_capture", json::object(), "quick-capture"),
              (json{{"ok", true}, {"value", nullptr}}));

    // An attachment, opened through the fake opener.
    std::string content = "plain text";
    auto with_file = invoke(client, "capture_item_with_assets",
                            {{"body", ""},
                             {"queueId", nullptr},
                             {"spaceId", nullptr},
                             {"source", "e2e"},
                             {"assets",
                              {{{"mode", "file"},
                                {"kind", "file"},
                                {"mimeType", "text/plain"},
                                {"originalFilename", "a.txt"},
                                {"bytesBase64", "cGxhaW4gdGV4dA=="},
                                {"width", 0},
                                {"height", 0}}}}});
    ASSERT_EQ(with_file["ok"], true) << with_file.dump();
    // The path the host gave the stored file; the open command takes it back unchanged.
    std::string relative = with_file["value"]["assets"][0]["relativePath"];
    EXPECT_EQ(invoke(client, "open_item_asset", {{"relativePath", relative}})["ok"], true);
    auto opened = json::parse(client.Get("/opened")->body);
    ASSERT_EQ(opened.size(), 1u);
    // Compares from the last slash on, so for "x/y.txt" the opened path must end in "/y.txt".
    // Keeping the slash makes the whole file name match, not just its tail.
    EXPECT_TRUE(opened[0].get<std::string>().ends_with(relative.substr(relative.rfind('/'))));

    // A dialog answer set through the test controls.
    client.Post("/control/dialog", R"({"paths":["/tmp/chosen.zip"]})", "application/json");
    // The command takes no path itself; it returns the answer posted just before, with no dialog
    // shown.
    EXPECT_EQ(invoke(client, "choose_backup_import_path", json::object()),
              (json{{"ok", true}, {"value", "/tmp/chosen.zip"}}));

    // Feedback reaches the host's own endpoint, never the network.
    json diagnostics{{"appVersion", "0.3.0"},  {"channel", "stable"},
                     {"profile", "stable"},    {"platform", "linux"},
                     {"arch", "x86_64"},       {"locale", "en"},
                     {"timezone", "UTC"},      {"syncState", nullptr},
                     {"updateState", nullptr}, {"rendererDiagnostics", json::array()}};
    auto sent = invoke(client, "submit_feedback",
                       {{"request",
                         {{"category", "problem"},
                          {"area", "sync-accounts"},
                          {"impact", "workaround"},
                          {"message", "Sync stops after sleep"},
                          {"contact", nullptr},
                          {"includeDiagnostics", false},
                          {"diagnostics", diagnostics},
                          {"locale", "en"},
                          {"timezone", "UTC"}}}});
    ASSERT_EQ(sent["ok"], true) << sent.dump();
    // The receipt comes from the host's own endpoint, and /feedback then lists the single report
    // it received.
    EXPECT_EQ(sent["value"]["receiptId"], "FB-UIHOST-1");
    EXPECT_EQ(json::parse(client.Get("/feedback")->body).size(), 1u);

    auto calls = json::parse(client.Get("/calls")->body);
    // Guards the two index accesses below; later commands are recorded too, so the count is only a
    // lower bound.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(
        calls[0],
        (json{{"name", "capture_item"},
              {"args", {{"body", "from the host"}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "e2e"}}},
              {"window", "main"}}));
    EXPECT_EQ(calls[1]["name"], "no_such_command");

    // The start of the event's text as it travels on the stream. dump() keeps the quotes of the
    // id, so an id of abc gives data: {"id":"abc", and the closing comma rules out a longer id.
    // The fields after it are not checked.
    std::string expected = "event: marlinde://items-changed\ndata: {\"id\":" + captured["value"]["id"].dump() + ",";
    EXPECT_TRUE(marlinde::testing::eventually([&] { return streamed_has(expected); })) << streamed;
    // The thread uses locals of this test by reference, so it has to be joined before they go out
    // of scope.
    stop = true;
    reader.join();
}

// Serves a two-file build made on the spot, with the database beside the dist folder rather than
// in it, so that requests for the database can be shown to fail.
TEST(UiHostTest, ServesTheBuiltPageWithTheBridgeFirstUnderThePolicy) {
    marlinde::testing::TempDir dir;
    auto dist = dir.path() / "dist";
    std::filesystem::create_directories(dist / "assets");
    std::ofstream(dist / "index.html") << "<!doctype html><html><head><script type=\"module\" "
                                          "src=\"./assets/app.js\"></script></head><body></body></html>";
    std::ofstream(dist / "assets" / "app.js") << "console.log(1);";
    HostProcess host({"--db", (dir.path() / "marlinde.sqlite").string(), "--dist", dist.string()});
    httplib::Client client(host.base_url());

    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    auto bridge_at = page->body.find("<script src=\"/__ui_host/bridge.js\"></script>");
    ASSERT_NE(bridge_at, std::string::npos);
    // Scripts placed first in the page run first, so the application's module finds the bridge's
    // global already there.
    EXPECT_LT(bridge_at, page->body.find("./assets/app.js"));
    auto bridge = client.Get("/__ui_host/bridge.js", httplib::Headers{{"Accept-Encoding", "br, gzip, deflate"}});
    ASSERT_TRUE(bridge);
    EXPECT_NE(bridge->body.find("globalThis.marlindeNative"), std::string::npos);
    // The request offers three compressions and the answer must use none of them.
    EXPECT_FALSE(bridge->has_header("Content-Encoding"));
    // Sent as stored even to a browser that takes compressed answers: compressing
    // costs far more than it saves on loopback.
    auto script = client.Get("/assets/app.js", httplib::Headers{{"Accept-Encoding", "br, gzip, deflate"}});
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "console.log(1);");
    EXPECT_FALSE(script->has_header("Content-Encoding"));
    // The 15 bytes of console.log(1); as stored: 11 for the name and 4 for the rest.
    EXPECT_EQ(script->get_header_value("Content-Length"), "15");
    // The build's content-named files may be kept; the page, which carries the
    // bridge, is read fresh on every load.
    EXPECT_EQ(script->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    // The page asked for by its file name must follow the same rule as "/", or a browser could
    // keep an old copy of it.
    EXPECT_EQ(client.Get("/index.html")->get_header_value("Cache-Control"), "no-store");
    // Both requests name the database, one by climbing out of dist and one by its absolute path
    // after /asset, and neither may return it.
    EXPECT_EQ(client.Get("/../marlinde.sqlite")->status, 404);
    EXPECT_EQ(client.Get("/asset" + (dir.path() / "marlinde.sqlite").string())->status, 404);
}

TEST(UiHostTest, SeedsRecordsWithTheirOwnTimesAndRefusesWhatIsNoSnapshot) {
    marlinde::testing::TempDir dir;
    HostProcess host({"--db", (dir.path() / "marlinde.sqlite").string()});
    httplib::Client client(host.base_url());
    client.set_read_timeout(30, 0);
    // A fixed time, so a record stamped on arrival instead of keeping its own would not match
    // further down.
    const std::string at = "2026-03-15T12:00:00.000+00:00";
    // A complete item in the snapshot's form. Its sort key is the time, a colon and the id:
    // 2026-03-15T12:00:00.000+00:00:item_seeded.
    json item{{"id", "item_seeded"},
              {"body", "Seeded with its time"},
              {"bodyFormat", "plain"},
              {"status", "inbox"},
              {"kind", "question"},
              {"queueId", "questions"},
              {"spaceId", "space_general"},
              {"spaceName", "General"},
              {"sortKey", at + ":item_seeded"},
              {"source", "cli"},
              {"createdAt", at},
              {"updatedAt", at},
              {"deletedAt", nullptr},
              {"purgeAfter", nullptr},
              {"starredAt", nullptr},
              {"assets", json::array()}};
    // json::array keeps the single item inside a list; bare braces around one json value may be
    // taken as a copy of that value. The spaces are left empty although the item names one.
    json snapshot{{"payloadVersion", 6},
                  {"createdAt", at},
                  {"spaceTypes", json::array()},
                  {"spaces", json::array()},
                  {"items", json::array({item})}};
    auto seeded = client.Post("/control/seed", snapshot.dump(), "application/json");
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->status, 200) << seeded->body;

    // The command's answer goes out wrapped byte for byte, uncompressed.
    auto raw = client.Post("/invoke", httplib::Headers{{"Accept-Encoding", "br, gzip, deflate"}},
                           R"({"name":"list_items","args":{"view":"questions"}})", "application/json");
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->has_header("Content-Encoding"));
    // Compared as text, because json objects sort their keys when parsed, which would hide a
    // change in the order or spacing of the command's answer. The request leaves out the window,
    // and the call is still answered.
    EXPECT_TRUE(raw->body.starts_with(R"({"ok":true,"value":[{"id":"item_seeded","body":"Seeded with its time",)"))
        << raw->body;
    EXPECT_TRUE(raw->body.ends_with(R"("starredAt":null,"assets":[]}]})")) << raw->body;
    EXPECT_EQ(raw->get_header_value("Content-Length"), std::to_string(raw->body.size()));
    json listed = invoke(client, "list_items", {{"view", "questions"}});
    ASSERT_EQ(listed["value"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["value"][0]["createdAt"], at);
    // The seeded item has to be found by search as well as listed.
    json found = invoke(client, "search_items", {{"query", "seeded"}});
    EXPECT_EQ(found["value"].size(), 1u) << found.dump();

    // Valid JSON whose items are no list: the answer is a 400 with a message, not a crash or an
    // empty import.
    auto refused = client.Post("/control/seed", R"({"items": "none"})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_TRUE(refused->body.starts_with("POST /control/seed takes a snapshot: ")) << refused->body;
}

// The TCP_NODELAY setting of each connected TCP socket the process holds, read
// through copies of its descriptors; none where the system does not let us.
std::optional<std::vector<int>> nodelay_of_connections(pid_t pid) {
    // Called by number, so no library wrapper is needed. A negative result means the process
    // cannot be reached this way, and the caller then skips its test.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) return std::nullopt;
    std::vector<int> settings;
    bool refused = false;
    // Each entry's name is a descriptor number in the other process, so an entry "7" stands for
    // its descriptor 7.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const int target = std::stoi(entry.path().filename().string());
        // Gives this process its own descriptor for the same open socket, so the options read
        // below are those the host set. Each copy is closed again at the end of the round.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, process, target, 0));
        if (fd < 0) {
            // Only a missing permission or a missing system call counts as refused. Other
            // failures, such as a descriptor closed since the folder was listed, just pass over
            // that entry.
            refused = refused || errno == EPERM || errno == ENOSYS;
            continue;
        }
        // Large enough for an address of any family, since the kind of socket is not known yet.
        sockaddr_storage peer{};
        socklen_t peer_size = sizeof peer;
        int type = 0;
        socklen_t type_size = sizeof type;
        int nodelay = 0;
        socklen_t nodelay_size = sizeof nodelay;
        // The conditions narrow step by step: a stream socket, then one with a peer, which leaves
        // out the listening socket, then an internet address, which leaves out local sockets.
        // Files and pipes already fail at the first option.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) == 0 && type == SOCK_STREAM &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0 &&
            (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) &&
            ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &nodelay_size) == 0)
            settings.push_back(nodelay);
        ::close(fd);
    }
    ::close(process);
    // An empty list is kept apart from no answer: if nothing was refused, the process really holds
    // no connection, and the caller treats that as a failure rather than a reason to skip.
    if (refused && settings.empty()) return std::nullopt;
    return settings;
}

// An answer leaves in pieces; with Nagle's algorithm on, each later piece
// waits for the client's delayed acknowledgement of the one before (about
// 40 ms each time on Linux). So the host's end of every connection must send
// without delay; that is read off its sockets, which no machine load changes.
TEST(UiHostTest, SmallAnswersOnAKeptConnectionAreNotHeldBack) {
    marlinde::testing::TempDir dir;
    HostProcess host({"--db", (dir.path() / "marlinde.sqlite").string()});
    httplib::Client client(host.base_url());
    // Keeps the connection open after the answer; otherwise the host might hold no connected
    // socket by the time its descriptors are read.
    client.set_keep_alive(true);
    ASSERT_EQ(invoke(client, "list_spaces", {{"includeArchived", true}})["ok"], true);
    const auto settings = nodelay_of_connections(host.pid());
    if (!settings) GTEST_SKIP() << "this system does not let a test read another process's sockets";
    ASSERT_FALSE(settings->empty()) << "the kept connection is open in the host";
    // TCP_NODELAY reads as nonzero when it is on.
    for (int nodelay : *settings) EXPECT_NE(nodelay, 0) << "a connection of the host sends with Nagle's delay";
}

TEST(UiHostTest, ArgumentsNestedTooDeepAreAnsweredWithAnErrorAndTheHostGoesOn) {
    marlinde::testing::TempDir dir;
    HostProcess host({"--db", (dir.path() / "marlinde.sqlite").string()});
    httplib::Client client(host.base_url());
    client.set_read_timeout(30, 0);
    // 100,000 levels, as text: a parsed value that deep could not be written again.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto reply = client.Post("/invoke", R"({"name":"list_items","args":{"view":)" + deep + R"(},"window":"main"})",
                             "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // The refusal is a normal answer with status 200 that names the command and the limit of 64
    // levels.
    EXPECT_EQ(json::parse(reply->body),
              (json{{"ok", false}, {"error", "invalid args for command `list_items`: nested deeper than 64 levels"}}));
    // The same host must still answer a well-formed call; the database is new, so the inbox is
    // empty.
    EXPECT_EQ(invoke(client, "list_items", {{"view", "inbox"}}), (json{{"ok", true}, {"value", json::array()}}));
}

// The host's profile folder removed under it: a capture is refused with what
// to do, not answered as saved, and announces nothing.
TEST(UiHostTest, ACaptureIntoARemovedProfileIsRefused) {
    marlinde::testing::TempDir dir;
    const auto folder = dir.path() / "profile";
    // The folder does not exist yet; the first capture succeeding shows that the host made it.
    HostProcess host({"--db", (folder / "marlinde.sqlite").string()});
    httplib::Client client(host.base_url());
    client.set_read_timeout(30, 0);
    const json capture{{"body", "typed"}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "desktop_hotkey"}};
    ASSERT_EQ(invoke(client, "capture_item", capture)["ok"], true);
    // On Linux an open file goes on accepting writes after its name is gone, so a write alone
    // would not reveal the loss; the host has to notice that the path no longer leads to its file.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(invoke(client, "capture_item", capture, "quick-capture"),
              (json{{"ok", false}, {"error", "the profile's database was moved or removed; restart Marlinde"}}));
    // The first capture's event alone; the notice of the move may come beside it.
    const auto emitted = json::parse(client.Get("/emitted")->body);
    // Looks for the body anywhere in each event. The accepted capture accounts for one; a second
    // would come from the refused one.
    EXPECT_EQ(std::ranges::count_if(emitted,
                                    [](const json& event) { return event.dump().find("typed") != std::string::npos; }),
              1)
        << "a refused capture was announced";
}

// What a user restoring a file meets: the database renamed over by another
// file while the host runs. The host notices without a write, tells the
// window, refuses writes, and leaves the new file alone however it ends, so
// the next start opens it as it was.
struct Replacement {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool backup_copy;  // a copy of the profile taken before the last capture; else another profile's file
    // Whether a capture is tried right after the rename; without it the host must notice the
    // change on its own.
    bool write_after;
    // Sent once the notice has been seen. SIGKILL gives the host no chance to close its database,
    // the other signals do.
    int end_signal;
};

class ReplacedDatabaseTest : public ::testing::TestWithParam<Replacement> {};

// Returns the bodies in text order after SQLite's own integrity check. A failure comes back as a
// one-element list with its reason, so it shows up in the caller's comparison instead of needing a
// separate check.
std::vector<std::string> item_bodies(const std::filesystem::path& database) {
    auto db = marlinde::sql::Db::open(database.string(), marlinde::sql::OpenMode::ReadWrite);
    if (!db) return {"open: " + db.error().joined()};
    auto check = db->prepare("pragma integrity_check");
    if (!check || !check->step() || check->row().text_at(0).value_or("") != "ok") return {"integrity_check failed"};
    std::vector<std::string> bodies;
    auto rows = db->prepare("select body from items order by body");
    if (!rows) return {"select: " + rows.error().joined()};
    while (rows->step().value_or(false)) bodies.push_back(rows->row().text_at(0).value_or("?"));
    // A failed step ends the loop like the last row does, so a read that breaks off gives a
    // shorter list and the comparison fails.
    return bodies;
}

// Builds the incoming file, renames it over the live database, waits for the notice, ends the host
// and then checks that the file holds exactly what it held before.
TEST_P(ReplacedDatabaseTest, TheNewFileOpensAsItWasAtTheNextStart) {
    const Replacement& replacement = GetParam();
    marlinde::testing::TempDir dir;
    const auto database = dir.path() / "marlinde.sqlite";
    // In the same folder as the database, so the rename stays within one file system and replaces
    // the file in a single step.
    const auto incoming = dir.path() / "incoming.sqlite";
    std::vector<std::string> expected;
    if (!replacement.backup_copy) {
        // The other profile's store goes out of scope with this block, before the host starts and
        // long before its file is renamed.
        auto other = marlinde::open_local_store_at(incoming);
        ASSERT_TRUE(other) << other.error().joined();
        ASSERT_TRUE(
            marlinde::capture_item_in_store(*other, "another profile's", std::nullopt, std::nullopt, "e2e", {}));
        expected = {"another profile's"};
    }
    // Held by pointer so the host can be ended and waited for in the middle of the test, before
    // the database file is opened here.
    auto host = std::make_unique<HostProcess>(std::vector<std::string>{"--db", database.string()});
    httplib::Client client(host->base_url());
    client.set_read_timeout(30, 0);
    auto capture = [&](const std::string& body) {
        return invoke(client, "capture_item",
                      {{"body", body}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "e2e"}});
    };
    for (int i = 0; i < 20; ++i) ASSERT_EQ(capture("kept " + std::to_string(i))["ok"], true);
    if (replacement.backup_copy) {
        // A backup of the profile as it was, its log included.
        auto live = marlinde::sql::Db::open(database.string(), marlinde::sql::OpenMode::ReadWrite);
        // VACUUM INTO writes a complete copy from a consistent view, including what is still in
        // the log. It needs a target that does not exist yet or is empty, which holds because the
        // other branch did not run.
        ASSERT_TRUE(live && live->run("vacuum into ?1", std::string_view(incoming.string()))) << "copy the profile";
        for (int i = 0; i < 20; ++i) expected.push_back("kept " + std::to_string(i));
        // item_bodies sorts by text, where "kept 10" comes before "kept 2", so the counted order
        // would not match.
        std::ranges::sort(expected);
    }
    // Frames of the host's that the new file never had.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(capture("after the copy " + std::to_string(i))["ok"], true);

    // The host's open descriptors still lead to the old file, while the path now leads to the new
    // one.
    std::filesystem::rename(incoming, database);
    if (replacement.write_after) {
        EXPECT_EQ(capture("into the new file"),
                  (json{{"ok", false}, {"error", "the profile's database was moved or removed; restart Marlinde"}}));
    }
    // In the cases without a write, nothing but the host's own watching can bring this notice.
    EXPECT_TRUE(marlinde::testing::eventually([&] {
        return client.Get("/emitted")->body.find("the profile's database was moved or removed; restart Marlinde") !=
               std::string::npos;
    }));
    // At the notice the host has let go of the names beside the file, so it may end at once.
    ::kill(host->pid(), replacement.end_signal);
    host.reset();  // waits for the end (the host's own SIGTERM after a kill changes nothing)

    // None of the "after the copy" bodies may appear: they belong to the replaced file, and log
    // frames left beside the new one could bring them in or damage it.
    EXPECT_EQ(item_bodies(database), expected);
    // The file has to open as a store too, not just as a sound SQLite database.
    auto reopened = marlinde::open_local_store_file(database);
    ASSERT_TRUE(reopened) << reopened.error().joined();
}

// Covers all eight combinations of a backup or another profile, with or without a write, ended by
// a request or by a kill. One of the requested ends uses SIGINT instead of SIGTERM.
INSTANTIATE_TEST_SUITE_P(EveryEnd, ReplacedDatabaseTest,
                         ::testing::Values(Replacement{"BackupQuit", true, false, SIGTERM},
                                           Replacement{"BackupWrittenKilled", true, true, SIGKILL},
                                           Replacement{"BackupKilled", true, false, SIGKILL},
                                           Replacement{"BackupWrittenQuit", true, true, SIGINT},
                                           Replacement{"OtherProfileQuit", false, false, SIGTERM},
                                           Replacement{"OtherProfileWrittenQuit", false, true, SIGTERM},
                                           Replacement{"OtherProfileKilled", false, false, SIGKILL},
                                           Replacement{"OtherProfileWrittenKilled", false, true, SIGKILL}),
                         [](const ::testing::TestParamInfo<Replacement>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Renamed away under the host: nothing opens a store of its own at the path,
// which would create an empty profile there and answer for it.
TEST(UiHostTest, ExportImportAndSyncAfterTheDatabaseWasRenamedAwayAreRefusedAndCreateNoFile) {
    marlinde::testing::TempDir dir;
    const auto database = dir.path() / "marlinde.sqlite";
    const auto moved = dir.path() / "moved.sqlite";
    HostProcess host({"--db", database.string()});
    httplib::Client client(host.base_url());
    client.set_read_timeout(30, 0);
    ASSERT_EQ(invoke(client, "capture_item",
                     {{"body", "mine"}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "e2e"}})["ok"],
              true);
    const auto archive = dir.path() / "before.zip";
    // Succeeds before the rename, so the later refusals come from the moved database, and it
    // leaves a valid archive for the import to be tried with.
    ASSERT_EQ(invoke(client, "export_backup", {{"outputPath", archive.string()}})["ok"], true);
    std::filesystem::rename(database, moved);

    const std::string refused = "the profile's database was moved or removed; restart Marlinde";
    auto exported = invoke(client, "export_backup", {{"outputPath", (dir.path() / "after.zip").string()}});
    EXPECT_EQ(exported["ok"], false);
    // Searches within the error, so the command may put words of its own around the message;
    // value() gives an empty text if there is no error at all.
    EXPECT_NE(exported.value("error", "").find(refused), std::string::npos) << exported;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "after.zip"));
    // The replacement is confirmed in the call, so a missing confirmation cannot be what refuses
    // it.
    auto imported = invoke(client, "import_backup", {{"inputPath", archive.string()}, {"confirmReplace", true}});
    EXPECT_EQ(imported["ok"], false);
    EXPECT_NE(imported.value("error", "").find(refused), std::string::npos) << imported;
    auto synced = invoke(client, "sync_run_once", json::object());
    EXPECT_EQ(synced["ok"], false) << synced;
    EXPECT_NE(synced.value("error", "").find(refused), std::string::npos) << synced;
    // Checked after all three commands, since any one of them could have created a new database at
    // the old path.
    EXPECT_FALSE(std::filesystem::exists(database));
    // The moved file holds what was written, its log checkpointed into it.
    EXPECT_EQ(item_bodies(moved), std::vector<std::string>{"mine"});
}

// A body another tool wrote that is not UTF-8: the lists and the search
// show it with U+FFFD and every other item with it; a backup keeps it.
TEST(UiHostTest, OneBodyThatIsNotUtf8IsShownWithReplacementCharactersAndFailsNoList) {
    marlinde::testing::TempDir dir;
    const auto database = dir.path() / "marlinde.sqlite";
    HostProcess host({"--db", database.string()});
    httplib::Client client(host.base_url());
    client.set_read_timeout(30, 0);
    for (const char* body : {"milk first", "milk second"})
        ASSERT_EQ(invoke(client, "capture_item",
                         {{"body", body}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "e2e"}})["ok"],
                  true);
    {
        // A second connection, closed at the end of this block before the host is asked again. The
        // cast stores the bytes as text unchanged, and the byte ff in them never occurs in valid
        // UTF-8.
        auto other_tool = marlinde::sql::Db::open(database.string(), marlinde::sql::OpenMode::ReadWrite);
        ASSERT_TRUE(other_tool && other_tool->exec("update items set body = cast(x'6d696c6b20ff7365636f6e64' as text) "
                                                   "where body = 'milk second'"));
    }
    // Sorted, because this test is about which bodies appear and not about the order the host
    // lists them in.
    auto bodies = [](const json& answer) {
        std::vector<std::string> out;
        for (const auto& item : answer["value"]) out.push_back(item["body"]);
        std::ranges::sort(out);
        return out;
    };
    const std::vector<std::string> expected{"milk first", "milk \uFFFDsecond"};
    auto listed = invoke(client, "list_items", {{"view", "inbox"}, {"spaceId", nullptr}});
    ASSERT_EQ(listed["ok"], true) << listed;
    EXPECT_EQ(bodies(listed), expected);
    auto found = invoke(client, "search_items",
                        {{"query", "milk"}, {"spaceId", nullptr}, {"spaceTypeId", nullptr}, {"limit", nullptr}});
    ASSERT_EQ(found["ok"], true) << found;
    EXPECT_EQ(bodies(found), expected);
    // Checks only that the export succeeds with such a body in the store; the archive is not
    // opened.
    auto exported = invoke(client, "export_backup", {{"outputPath", (dir.path() / "backup.zip").string()}});
    EXPECT_EQ(exported["ok"], true) << exported;
}

TEST(UiHostTest, AnUpdateBaseOutsideTheLoopbackAddressIsRefusedAtStart) {
    marlinde::testing::TempDir dir;
    HostProcess host(
        {"--db", (dir.path() / "marlinde.sqlite").string(), "--update-base", "https://updates.example.test"});
    // The refused host exits before it prints an address, so the constructor reads end of file and
    // leaves the address empty.
    EXPECT_EQ(host.base_url(), "");
}

}  // namespace
