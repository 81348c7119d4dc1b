// Whole Cloud Sync passes through the test backend on loopback, each pass a
// `marlinde sync run-once` process: device A uploads 20,000 items in 200
// spaces with 2,000 files of 200 KiB into an empty vault; a new device B
// takes everything with pull pages of 100 and of 1,000 events; a 500-event
// page is applied while the local journal grows from 10k to 200k entries.
// Prints wall time, requests, bytes each way and the pass's peak RSS. Then
// store work during a first pass: captures and lists as processes on a
// profile whose first pass fetches its files from a backend slowed to 200 ms
// per file, next to the same commands on an idle profile, with wall and
// processor time and the load average (a third argument "store-work" runs
// this part alone). Runs inside a private keyring
// (tests/support/with_keyring): the passes read their tokens from the Secret
// Service.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "bench_report.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/spaces/spaces.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/timestamps.hpp"
#include "net/curl_http_transport.hpp"
#include "support/spawn_process.hpp"
#include "sync/backend_http/sync_http_backend.hpp"
#include "sync/sync_runner/bootstrap.hpp"
#include "sync/sync_runner/transfer/pull.hpp"
#include "sync/sync_runner/transfer/push.hpp"
#include "sync/sync_session.hpp"
#include "sync/token_store/session.hpp"
#include "sync/token_store/token_store.hpp"
#include "sync_backend/test_backend.hpp"

extern char** environ;

namespace marlinde::bench {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t kItems = 20000;
constexpr std::size_t kSpaces = 200;
// One item in ten carries a file, and the upload comes to 2000 times 200 KiB, about 391 MiB.
constexpr std::size_t kFiles = 2000;
constexpr std::size_t kFileBytes = 200 * 1024;
// Serves as the backend's page size and as the number of items D writes in each round, so that one
// round fits one page.
constexpr std::size_t kPageEvents = 500;

// VmHWM of a running process, in KiB; 0 once it is gone.
long high_water_kib(pid_t pid) {
    std::FILE* file = std::fopen(fmt::format("/proc/{}/status", pid).c_str(), "r");
    if (!file) return 0;
    char line[256];
    // A process that has ended but is not yet waited for has a status file without a VmHWM line,
    // and then the zero stands.
    long kib = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(file);
    return kib;
}

struct CommandTimes {
    double wall_ms = 0;
    double cpu_ms = 0;
};

struct PassFigures {
    double seconds = 0;
    std::size_t requests = 0;
    std::size_t bytes_up = 0;
    std::size_t bytes_down = 0;
    long peak_rss_kib = 0;
};

// Holds one backend for all accounts and profiles. Profiles are handed about as database paths:
// profile() makes one, the callers fill it, and pass(), start_pass() and timed_pull() work on it.
// No store stays open between these calls, because the passes are other processes that open the
// same file.
class Bench {
public:
    Bench(fs::path data, std::string marlinde) : data_(std::move(data)), marlinde_(std::move(marlinde)) {
        // The page size set here stays in force until run() changes it. The store-work part
        // therefore pulls in pages of 100 when run alone and of 500 after the full bench.
        backend_ = expect(sync_backend::TestBackend::start({.page_size = 100}), "start the test backend");
    }

    std::string user(const std::string& email) { return expect(backend_->create_user(email, "bench-secret"), "user"); }

    // A fresh profile signed in as `email`.
    fs::path profile(const std::string& name, const std::string& email, const std::string& user_id) {
        fs::path dir = data_ / name;
        fs::create_directories(dir);
        fs::path db = dir / "marlinde.sqlite";
        auto store = expect(open_local_store_at(db), "open " + name);
        auto tokens = expect(backend_->sign_in(email, "bench-secret"), "sign in");
        sync::SecretServiceTokenStore keyring;
        auto status = expect(
            sync::apply_sync_session(
                store, keyring, sync::SyncSession{tokens.access_token, tokens.refresh_token, user_id, email, "global"}),
            "apply session");
        // The call can succeed and still report that nobody is signed in, so the status is looked
        // at separately. A pass on such a profile would measure nothing useful.
        if (!status.signed_in) {
            std::fprintf(stderr, "sign-in of %s failed: %s\n", name.c_str(), status.message.c_str());
            std::exit(1);
        }
        return db;
    }

    // The environment without MARLINDE_* settings, with the backend's when `sync`.
    std::vector<std::string> child_env(bool sync) const {
        std::vector<std::string> env_text;
        // Settings of the caller's shell could point the child elsewhere, so they are dropped
        // before our own are added. Everything else is inherited.
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("MARLINDE_")) env_text.emplace_back(*e);
        if (!sync) return env_text;
        env_text.push_back("MARLINDE_SYNC_API_BASE_URL=" + backend_->api_base_url());
        env_text.push_back("MARLINDE_SUPABASE_URL=" + backend_->supabase_url());
        env_text.push_back("MARLINDE_SUPABASE_PUBLISHABLE_KEY=" + backend_->client_key());
        return env_text;
    }

    // A `marlinde sync run-once` process, not waited for.
    pid_t start_pass(const fs::path& db) {
        // The caller has to wait for the returned pid: pass() does so while polling, the
        // store-work part after its last command.
        return test_support::spawn_process({marlinde_, "sync", "run-once", "--db", db.string()}, child_env(true),
                                           false);
    }

    // One `marlinde` process to its end: wall and processor time (user and
    // system, from wait4), in milliseconds.
    CommandTimes timed_command(std::vector<std::string> args) {
        args.insert(args.begin(), marlinde_);
        auto start = std::chrono::steady_clock::now();
        pid_t pid = test_support::spawn_process(std::move(args), child_env(false), false);
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        // A command that fails early would look fast, so it ends the bench instead of entering the
        // medians.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "a marlinde command failed\n");
            std::exit(1);
        }
        auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
        return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                ms(usage.ru_utime) + ms(usage.ru_stime)};
    }

    // One `marlinde sync run-once` process; its peak RSS from wait4.
    PassFigures pass(const fs::path& db) {
        // The request log runs on between calls, so it is emptied first; what is summed at the end
        // then belongs to this pass alone.
        backend_->clear_requests();
        auto start = std::chrono::steady_clock::now();
        pid_t pid = start_pass(db);
        // The child's own high-water mark, read while it runs: wait4's figure
        // would start from this (large) process's, which the child shares
        // until its exec.
        PassFigures figures;
        int status = 0;
        // WNOHANG returns 0 while the child runs, and the call that ends the loop also fills in
        // status. Polling every 5 ms can add about that much to the wall time, little against a
        // pass of seconds, and can miss a rise in memory in the last few milliseconds.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            // The maximum is kept because a reading can come back as 0 once the process has gone.
            figures.peak_rss_kib = std::max(figures.peak_rss_kib, high_water_kib(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        figures.seconds = Seconds(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "sync run-once on %s failed\n", db.c_str());
            std::exit(1);
        }
        for (const auto& record : backend_->requests()) {
            ++figures.requests;
            figures.bytes_up += record.request_bytes;
            figures.bytes_down += record.response_bytes;
        }
        return figures;
    }

    sync_backend::TestBackend& backend() { return *backend_; }

    // The pass's steps in this process, the pull timed alone: pages fetched,
    // their files checked or fetched, and applied.
    std::pair<double, std::int64_t> timed_pull(const fs::path& db, const std::string& email) {
        // The database must come from profile(): the user id and the sign-in are read from its
        // state and dereferenced without a check.
        auto store = expect(open_local_store_file(db), "open");
        auto tokens = expect(backend_->sign_in(email, "bench-secret"), "sign in");
        auto client = sync::sync_http_client_over(expect(net::make_curl_http_transport(), "transport"));
        sync::SyncHttpBackend http(backend_->api_base_url(), tokens.access_token, std::move(client));
        auto state = expect(load_sync_state(store), "state");
        const SyncSignIn sign_in = *current_sync_sign_in(state);
        // Each step feeds a later one: the reply names the vault and device that enabling needs,
        // and the push returns the target that is handed to the pull.
        auto reply = expect(http.bootstrap({*state.user_id, state.device_id}), "bootstrap");
        expect(enable_sync_session(store, sign_in, reply.vault_id, reply.device_id), "enable");
        expect(sync::bootstrap_sync_snapshot(store, http, sign_in, reply, true), "snapshot");
        auto pushed = expect(sync::push_local_events(store, http, sign_in, reply), "push");
        auto start = std::chrono::steady_clock::now();
        auto pulled = expect(sync::pull_remote_events(store, http, sign_in, reply, pushed.target), "pull");
        return {Seconds(std::chrono::steady_clock::now() - start).count(), pulled.cursor};
    }

private:
    fs::path data_;
    std::string marlinde_;
    std::unique_ptr<sync_backend::TestBackend> backend_;
};

// The generator is passed by reference and moves on with each file, so the files differ from one
// another, and random bytes hardly compress. With the callers' fixed seeds the same sequence of
// files comes out on each run.
DecodedCaptureAssetDraft random_file(std::string name, std::size_t bytes, std::mt19937& random) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = std::move(name);
    draft.mime_type = "application/octet-stream";
    draft.bytes.resize(bytes);
    for (auto& byte : draft.bytes) byte = static_cast<std::uint8_t>(random());
    return draft;
}

void fill_device_a(const fs::path& db) {
    auto store = expect(open_local_store_file(db), "open device A");
    std::vector<std::string> spaces;
    for (std::size_t i = 0; i < kSpaces; ++i)
        spaces.push_back(
            expect(create_space_in_store(store, fmt::format("Space {:03}", i), "space_type_other"), "create space").id);
    std::mt19937 random(12);
    // 20000 / 2000 gives 10. Since the space is i % 200 and 200 is a multiple of 10, the files all
    // land in 20 of the spaces, numbers 0, 10, 20 and on to 190, and each item in those has one.
    const std::size_t every = kItems / kFiles;
    for (std::size_t i = 0; i < kItems; ++i) {
        std::vector<DecodedCaptureAssetDraft> drafts;
        if (i % every == 0) drafts.push_back(random_file(fmt::format("image-{}.png", i), kFileBytes, random));
        expect(capture_item_in_store(store, fmt::format("Item {} of the benchmark, with a body of some length", i),
                                     std::nullopt, spaces[i % kSpaces], "bench", drafts),
               "capture");
    }
}

// Synced journal entries appended straight into the database, so the
// journal grows without new items.
void grow_journal(const fs::path& db_path, std::size_t target) {
    sqlite3* db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    // One transaction covers the count and the inserts: the count still holds when the rows go in,
    // and they are written with a single commit.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from op_log", -1, &count, nullptr);
    sqlite3_step(count);
    // The target is a total, not an addition: with 10500 rows present and a target of 50000, 39500
    // are added. If the journal is already that long, the loop adds nothing.
    std::size_t have = static_cast<std::size_t>(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, client_op_id, "
                       "payload_version, sync_status, server_seq, synced_at) values (?1, 'item', ?2, "
                       "'item.update_body', '{\"body\":\"x\"}', ?3, ?1, 6, 'synced', ?4, ?3)",
                       -1, &insert, nullptr);
    const std::string time = now_timestamp();
    for (std::size_t i = have; i < target; ++i) {
        // Numbering goes on from the count, so ids made for an earlier, smaller target are not
        // used again.
        std::string id = fmt::format("op_bench_{:08}", i);
        std::string entity = fmt::format("item_bench_{}", i % 5000);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, entity.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, time.c_str(), -1, SQLITE_TRANSIENT);
        // Negative sequences keep these rows clear of any that are counted upwards from one: row
        // 10000 gets -10001.
        sqlite3_bind_int64(insert, 4, -static_cast<sqlite3_int64>(i + 1));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Files go to the first items, one each. The bodies depend on the number alone, so two profiles
// filled with the same count hold the same text.
void fill_items(const fs::path& db, std::size_t count, std::size_t files, std::size_t file_bytes) {
    auto store = expect(open_local_store_file(db), "open");
    std::mt19937 random(7);
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<DecodedCaptureAssetDraft> drafts;
        if (i < files) drafts.push_back(random_file(fmt::format("file-{}.bin", i), file_bytes, random));
        expect(capture_item_in_store(store, fmt::format("Local item {} with a body of some length", i), std::nullopt,
                                     std::nullopt, "bench", drafts),
               "capture");
    }
}

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string load_average() {
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) return "unknown";
    double one = 0, five = 0, fifteen = 0;
    int read = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen);
    std::fclose(file);
    return read == 3 ? fmt::format("{:.2f} {:.2f} {:.2f}", one, five, fifteen) : "unknown";
}

// Captures and lists as processes on a profile whose first pass is fetching
// its files from a slowed backend, each next to the same command on an
// idle profile of the same content, in turns, all while the pass runs.
void store_work_during_a_first_pass(Bench& bench) {
    // 300 files at 200 ms add up to 60 seconds of delay, less if several are fetched at once. The
    // 15 rounds of four commands have to end within that, or the bench stops further down.
    constexpr std::size_t kVaultFiles = 300, kLocalItems = 2000, kRounds = 15;
    constexpr auto kPerFile = std::chrono::milliseconds(200);
    const std::string email = "slow@example.test";
    const std::string user = bench.user(email);
    fs::path source = bench.profile("e", email, user);
    fill_items(source, kVaultFiles, kVaultFiles, 64 * 1024);
    bench.pass(source);
    fs::path syncing = bench.profile("f", email, user);
    // Signed in to the same account as the other profile but not given a pass, so it stays idle.
    fs::path idle = bench.profile("g", email, user);
    fill_items(syncing, kLocalItems, 0, 0);
    fill_items(idle, kLocalItems, 0, 0);

    // Set after the source has uploaded and before the pass starts, on the route by which files
    // are fetched.
    expect(bench.backend().add_fault(
               {.route = "sync-asset-get", .kind = sync_backend::FaultKind::Slow, .delay = kPerFile, .times = 0}),
           "slow the files");
    bench.backend().clear_requests();
    // Counts the logged requests on the file route, each comparison adding 1 or 0. The log was
    // emptied just before, so the wait below ends with the first file request of this pass.
    auto fetched = [&] {
        std::size_t n = 0;
        for (const auto& request : bench.backend().requests()) n += request.route == "sync-asset-get";
        return n;
    };
    const std::string load_before = load_average();
    pid_t pass = bench.start_pass(syncing);
    while (fetched() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<CommandTimes> capture_sync, capture_idle, list_sync, list_idle;
    // Each round adds the same item to both profiles and then lists both, so the captures lengthen
    // the two lists in step. Taking turns lets a change in the machine's load meet both.
    for (std::size_t i = 0; i < kRounds; ++i) {
        const std::string body = fmt::format("captured while syncing {}", i);
        capture_sync.push_back(bench.timed_command({"capture", "--db", syncing.string(), body}));
        capture_idle.push_back(bench.timed_command({"capture", "--db", idle.string(), body}));
        list_sync.push_back(bench.timed_command({"list", "--db", syncing.string()}));
        list_idle.push_back(bench.timed_command({"list", "--db", idle.string()}));
    }
    // Read before the wait for the pass, which would let the count run on to the full 300.
    const std::size_t fetched_by_then = fetched();
    const std::string load_after = load_average();
    int status = 0;
    ::waitpid(pass, &status, 0);
    bench.backend().clear_faults();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the first pass on the syncing profile failed\n");
        std::exit(1);
    }
    // Past the last file the comparison is one of two idle profiles.
    if (fetched_by_then >= kVaultFiles) {
        std::fprintf(stderr, "the first pass had fetched all its files before the commands ended\n");
        std::exit(1);
    }
    std::printf("\n%-30s %17s %17s %7s %s\n", "store work during a first pass", "syncing wall/cpu", "idle wall/cpu",
                "ratio", "notes");
    const std::string notes = fmt::format("medians of {}; {} items each; {} of {} files fetched at {} ms each by then",
                                          kRounds, kLocalItems, fetched_by_then, kVaultFiles, kPerFile.count());
    // Wall and processor medians are taken separately and may come from different runs.
    auto medians = [](const std::vector<CommandTimes>& times) {
        std::vector<double> wall, cpu;
        for (const auto& t : times) {
            wall.push_back(t.wall_ms);
            cpu.push_back(t.cpu_ms);
        }
        return CommandTimes{median(wall), median(cpu)};
    };
    // The ratio is taken from wall time; processor time is shown beside it, to tell waiting from
    // work.
    for (const auto& [name, ours, floor] : {std::tuple{"  capture (process)", &capture_sync, &capture_idle},
                                            std::tuple{"  list (process)", &list_sync, &list_idle}}) {
        auto a = medians(*ours), b = medians(*floor);
        std::printf("%-30s %7.1f/%7.1fms %7.1f/%7.1fms %6.2fx %s\n", name, a.wall_ms, a.cpu_ms, b.wall_ms, b.cpu_ms,
                    a.wall_ms / b.wall_ms, notes.c_str());
    }
    std::printf("target: <= 1.5x (wall); load average %s before, %s after\n", load_before.c_str(), load_after.c_str());
    std::fflush(stdout);
}

// The widths match those in print_row and in the row for timed_pull: a number of 8 places and its
// s fill 9, as do 6 places and MB. Changing one means changing all three.
void print_header() {
    std::printf("%-44s %9s %9s %11s %11s %9s %s\n", "pass", "wall", "requests", "sent", "received", "peak RSS",
                "notes");
}

std::string mib(std::size_t bytes) { return fmt::format("{:.1f} MiB", bytes / 1048576.0); }

void print_row(const std::string& name, const PassFigures& f, const std::string& notes = {}) {
    std::printf("%-44s %8.2fs %9zu %11s %11s %6ld MB %s\n", name.c_str(), f.seconds, f.requests,
                mib(f.bytes_up).c_str(), mib(f.bytes_down).c_str(), f.peak_rss_kib / 1000, notes.c_str());
    std::fflush(stdout);
}

int run(const fs::path& data, const std::string& marlinde, bool store_work_only) {
    Bench bench(data, marlinde);
    if (store_work_only) {
        store_work_during_a_first_pass(bench);
        return 0;
    }
    const std::string email = "bench@example.test";
    const std::string user = bench.user(email);

    std::fprintf(stderr, "generating device A: %zu items, %zu spaces, %zu files of %zu KiB\n", kItems, kSpaces, kFiles,
                 kFileBytes / 1024);
    fs::path a = bench.profile("a", email, user);
    fill_device_a(a);
    print_header();
    print_row("A: first pass into an empty vault", bench.pass(a));

    // Read after A's pass, when the vault holds what A uploaded. It is printed as the number of
    // events each B receives.
    const std::int64_t events = expect(bench.backend().vault(user), "vault").latest_server_seq;
    for (std::size_t page : {std::size_t{100}, std::size_t{1000}}) {
        expect(bench.backend().set_page_size(page), "page size");
        // Each measurement needs a device that has pulled nothing yet, so there are two new
        // profiles for each page size: b for the whole pass as a process, b2 for the pull timed in
        // this one.
        fs::path b = bench.profile(fmt::format("b-{}", page), email, user);
        auto figures = bench.pass(b);
        print_row(fmt::format("B: new device, pages of {}", page), figures,
                  fmt::format("{} events, {:.0f} events/s over the whole pass", events, events / figures.seconds));
        fs::path b2 = bench.profile(fmt::format("b2-{}", page), email, user);
        auto [seconds, cursor] = bench.timed_pull(b2, email);
        std::printf("%-44s %8.2fs %9s %11s %11s %9s %s\n",
                    fmt::format("  B's pull and apply alone, pages of {}", page).c_str(), seconds, "", "", "", "",
                    fmt::format("{} events, {:.0f} events/s (target >= 2000)", cursor, cursor / seconds).c_str());
    }

    // A second account for the journal scenario: C applies one 500-event page
    // written by D while C's own journal grows.
    const std::string email2 = "journal@example.test";
    // A separate account has its own vault, so C does not pull the 20000 items of the first part.
    const std::string user2 = bench.user(email2);
    expect(bench.backend().set_page_size(kPageEvents), "page size");
    fs::path c = bench.profile("c", email2, user2);
    fs::path d = bench.profile("d", email2, user2);
    // Both devices do their first pass now, so that the rounds below do not time the setting up of
    // a device.
    bench.pass(c);
    bench.pass(d);
    // Zero until the first round has been timed; that round then shows 1.00x and the later ones
    // relate to it.
    double first = 0;
    for (std::size_t journal : {std::size_t{10000}, std::size_t{50000}, std::size_t{100000}, std::size_t{200000}}) {
        {
            auto store = expect(open_local_store_file(d), "open D");
            for (std::size_t i = 0; i < kPageEvents; ++i)
                expect(capture_item_in_store(store, fmt::format("from D {} {}", journal, i), std::nullopt, std::nullopt,
                                             "bench", {}),
                       "capture on D");
        }
        // D has to upload before C's pass, or there would be no new page to pull. The journal of C
        // is grown in between, outside the timing.
        bench.pass(d);
        grow_journal(c, journal);
        auto figures = bench.pass(c);
        if (first == 0) first = figures.seconds;
        print_row(fmt::format("C: 500-event page, journal {}k", journal / 1000), figures,
                  fmt::format("{:.2f}x the 10k pass", figures.seconds / first));
    }
    std::printf("targets: B >= 2000 events/s; peak RSS < 400 MB; no pass growing faster than the journal\n");
    store_work_during_a_first_pass(bench);
    return 0;
}

}  // namespace
}  // namespace marlinde::bench

int main(int argc, char** argv) {
    // The third argument has to be exactly store-work. Any other gives the usage text and status
    // 2, where failed commands and passes exit with 1.
    const bool store_work_only = argc == 4 && std::string_view(argv[3]) == "store-work";
    if (argc != 3 && !store_work_only) {
        std::fprintf(stderr, "usage: marlinde_sync_pass_bench <data dir> <marlinde binary> [store-work]\n");
        return 2;
    }
    return marlinde::bench::run(argv[1], argv[2], store_work_only);
}
