// Times `marlinde backup export`, `backup inspect` and `backup import` as
// whole processes on a large profile, next to `zip -r`, `unzip -t` and
// `unzip` of the same files as the floor: wall time, peak RSS and the
// high-water mark of the disk space that the files each run writes take
// (archive, workspace, staging, the imported profile) while it runs.
//
// Usage: marlinde_backup_bench WORK_DIR MARLINDE_BINARY [ITEMS [ASSETS]]
// (default 45000 items with 4900 attachment files of 1 KiB to 25 MiB, about
// 2.5 GiB; the files are pseudo-random bytes, as incompressible as images.)
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/store_facade/open/store_open.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

std::uint64_t free_bytes(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) fail("statvfs " + path.string());
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Bytes allocated to the files below `path` (all of it when `recursive`,
// else the files directly in it). The machine's disk is shared: the free
// space on it moves with everybody's writes, these files only with ours.
std::uint64_t allocated_below(const fs::path& path, bool recursive) {
    std::uint64_t total = 0;
    std::error_code error;
    auto add = [&](const fs::directory_entry& entry) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            total += static_cast<std::uint64_t>(info.st_blocks) * 512;
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) add(*it);
    } else {
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) add(*it);
    }
    return total;
}

// The high-water mark of a process's resident memory since its exec.
long peak_rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
}

struct Measure {
    double seconds = 0;
    long peak_rss_kib = 0;
    std::uint64_t disk_high_water = 0;
    double cpu_seconds = 0;  // user and system time: on a loaded machine, steadier than the wall time
};

// A folder whose files a run may add to: the files directly in it, or (`tree`) all below it.
struct Watched {
    fs::path path;
    bool tree = false;
};

// Runs argv in `cwd` with TMPDIR set, sampling every 20 ms the bytes of the
// files in `tmpdir` and in the watched folders, and its resident memory.
Measure run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& tmpdir,
            const std::vector<Watched>& watched) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("TMPDIR=") && !std::string_view(*e).starts_with("MARLINDE_"))
            env_text.emplace_back(*e);
    env_text.push_back("TMPDIR=" + tmpdir.string());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    auto taken = [&] {
        std::uint64_t total = allocated_below(tmpdir, true);
        for (const auto& folder : watched) total += allocated_below(folder.path, folder.tree);
        return total;
    };
    const std::uint64_t start_taken = taken();
    std::atomic<bool> done{false};
    std::atomic<pid_t> running{0};
    std::uint64_t highest = start_taken;
    long rss_kib = 0;
    std::thread sampler([&] {
        while (!done) {
            highest = std::max(highest, taken());
            if (pid_t pid = running.load(); pid > 0) rss_kib = std::max(rss_kib, peak_rss_kib(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto here = fs::current_path();
    fs::current_path(cwd);
    auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail("spawn " + argv[0]);
    running = pid;
    // Waited for without reaping, so that its memory figures stay readable to the end.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) fail("wait " + argv[0]);
    auto end = std::chrono::steady_clock::now();
    done = true;
    sampler.join();
    rss_kib = std::max(rss_kib, peak_rss_kib(pid));
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) fail("wait " + argv[0]);
    fs::current_path(here);
    highest = std::max(highest, taken());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("failed: " + argv[0] + " " + argv[1]);
    // ru_maxrss counts the memory of this process from before the exec too; the
    // sampled VmHWM does not, and falls back on it only when never read.
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {std::chrono::duration<double>(end - begin).count(), rss_kib > 0 ? rss_kib : usage.ru_maxrss,
            highest - start_taken, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

std::string sha256_hex(const std::vector<unsigned char>& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

// Attachment sizes from 1 KiB to 25 MiB, about 2.5 GiB for 4900 files.
std::vector<std::size_t> asset_sizes(std::size_t count) {
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t slot = i % 200;
        std::size_t size;
        if (slot == 0)
            size = 25u << 20;  // 1 in 200 at the largest size
        else if (slot < 6)
            size = 5u << 20;  // 5 in 200
        else if (slot < 35)
            size = 1u << 20;  // 29 in 200
        else if (slot < 100)
            size = 256u << 10;  // 65 in 200
        else
            size = 1024 + (i * 7919) % (127u << 10);  // the rest between 1 and 128 KiB
        sizes.push_back(size);
    }
    return sizes;
}

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        fail(sql + ": " + (message ? message : ""));
}

std::uint64_t generate(const fs::path& profile, std::size_t items, std::size_t assets) {
    auto database = profile / "marlinde.sqlite";
    {
        auto store = marlinde::open_local_store_at(database);
        if (!store) fail(store.error().joined());
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) fail("open " + database.string());
    exec(db, "begin");
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* asset = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
                       "created_at, updated_at) values (?1, ?2, 'plain', 'inbox', 'plain', 'inbox', 'space_general', "
                       "?3, 'cli', ?4, ?4)",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(db,
                       "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, "
                       "size_bytes, sha256, width, height, created_at) values (?1, ?2, 'file', 'file', "
                       "'application/octet-stream', ?3, ?4, ?5, ?6, 0, 0, ?7)",
                       -1, &asset, nullptr);
    auto sizes = asset_sizes(assets);
    std::uint64_t state = 0x9e3779b97f4a7c15ull, total = 0;
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < items; ++i) {
        std::string id = fmt::format("item_{:08}-0000-4000-8000-000000000000", i);
        std::string body = fmt::format("Captured thought number {} about the project review and the next steps", i);
        std::string time =
            fmt::format("2026-01-01T00:{:02}:{:02}.{:06}+00:00", i / 60000 % 60, i / 1000 % 60, i % 1000);
        sqlite3_bind_text(item, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(item, 2, body.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(item, 3, (time + ":" + id).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(item, 4, time.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(item) != SQLITE_DONE) fail("insert item");
        sqlite3_reset(item);
        if (i >= assets) continue;
        bytes.resize(sizes[i]);
        for (std::size_t b = 0; b < bytes.size(); b += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(bytes.data() + b, &state, std::min<std::size_t>(8, bytes.size() - b));
        }
        std::string asset_id = fmt::format("asset_{:08}-0000-4000-8000-000000000000", i);
        std::string relative = "assets/items/" + id + "/" + asset_id + ".bin";
        fs::create_directories(profile / "assets" / "items" / id);
        std::ofstream(profile / relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        sqlite3_bind_text(asset, 1, asset_id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(asset, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(asset, 3, "file.bin", -1, SQLITE_STATIC);
        sqlite3_bind_text(asset, 4, relative.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(asset, 5, static_cast<sqlite3_int64>(bytes.size()));
        std::string digest = sha256_hex(bytes);
        sqlite3_bind_text(asset, 6, digest.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(asset, 7, time.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(asset) != SQLITE_DONE) fail("insert asset");
        sqlite3_reset(asset);
        total += bytes.size();
    }
    sqlite3_finalize(item);
    sqlite3_finalize(asset);
    exec(db, "commit");
    sqlite3_close(db);
    return total;
}

std::string mib(std::uint64_t bytes) { return fmt::format("{:.0f} MiB", bytes / 1048576.0); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: marlinde_backup_bench WORK_DIR MARLINDE_BINARY [ITEMS [ASSETS]]");
    fs::path work = fs::absolute(argv[1]) / "backup";
    std::string marlinde = fs::absolute(argv[2]).string();
    std::size_t items = argc > 3 ? std::stoul(argv[3]) : 45000;
    std::size_t assets = argc > 4 ? std::stoul(argv[4]) : 4900;
    fs::remove_all(work);
    fs::create_directories(work / "tmp");
    auto source = work / "source";
    std::fprintf(stderr, "generating %zu items with %zu attachment files\n", items, assets);
    std::uint64_t asset_bytes = generate(source, items, assets);
    std::fprintf(stderr, "attachment files: %s; free on the work disk: %s\n", mib(asset_bytes).c_str(),
                 mib(free_bytes(work)).c_str());

    struct Row {
        std::string scenario;
        Measure ours;
        Measure floor;
    };
    std::vector<Row> rows;
    auto tmp = work / "tmp";
    auto database = (source / "marlinde.sqlite").string();

    // Both write their archive (and a temporary file beside it) in `work`.
    const std::vector<Watched> beside_archive{{work}};
    auto ours_export = run({marlinde, "backup", "export", "--db", database, "--output", (work / "ours.zip").string()},
                           work, tmp, beside_archive);
    auto floor_export =
        run({"zip", "-qr", (work / "floor.zip").string(), "marlinde.sqlite", "assets"}, source, tmp, beside_archive);
    rows.push_back({"export vs zip -r", ours_export, floor_export});

    auto ours_inspect =
        run({marlinde, "backup", "inspect", "--input", (work / "ours.zip").string()}, work, tmp, beside_archive);
    auto floor_inspect = run({"unzip", "-tqq", (work / "floor.zip").string()}, work, tmp, beside_archive);
    rows.push_back({"inspect vs unzip -t", ours_inspect, floor_inspect});

    fs::create_directories(work / "target");
    fs::create_directories(work / "floor-target");
    auto ours_import = run({marlinde, "backup", "import", "--db", (work / "target" / "marlinde.sqlite").string(),
                            "--input", (work / "ours.zip").string(), "--confirm-replace"},
                           work, tmp, {{work}, {work / "target", true}});
    auto floor_import = run({"unzip", "-qq", (work / "floor.zip").string(), "-d", (work / "floor-target").string()},
                            work, tmp, {{work}, {work / "floor-target", true}});
    rows.push_back({"import vs unzip", ours_import, floor_import});

    std::printf("%-22s %10s %10s %7s %10s %10s %7s %12s %12s %14s %14s\n", "backup scenario", "ours", "floor", "ratio",
                "ours CPU", "floor CPU", "ratio", "ours RSS", "floor RSS", "ours disk", "floor disk");
    for (const auto& row : rows)
        std::printf("%-22s %8.2f s %8.2f s %7.2f %8.2f s %8.2f s %7.2f %9ld MB %9ld MB %14s %14s\n",
                    row.scenario.c_str(), row.ours.seconds, row.floor.seconds, row.ours.seconds / row.floor.seconds,
                    row.ours.cpu_seconds, row.floor.cpu_seconds, row.ours.cpu_seconds / row.floor.cpu_seconds,
                    row.ours.peak_rss_kib / 1024, row.floor.peak_rss_kib / 1024, mib(row.ours.disk_high_water).c_str(),
                    mib(row.floor.disk_high_water).c_str());
    std::fprintf(stderr, "archive: ours %s, floor %s\n", mib(fs::file_size(work / "ours.zip")).c_str(),
                 mib(fs::file_size(work / "floor.zip")).c_str());
    fs::remove_all(work);
    return 0;
}
