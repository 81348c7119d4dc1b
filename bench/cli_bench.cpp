// Times `marlinde` as whole processes next to `sqlite3` running the same
// statements: the QA stress run on the temporary directory's disk and on
// /dev/shm, and `capture` and `list` against a 100k-item database (whose
// output is also checked against the record writer's text). The
// statements are recorded by running the same command in this process with a
// tracer on every connection it opens; the floor is `sqlite3 -bail` reading
// them as a script, on a fresh copy of the same starting database.
//
// Usage: marlinde_cli_bench WORK_DIR MARLINDE_BINARY [EAGER_BINARY]
// Prints its table in the store benchmark's format. Given the program as
// linked without its forwarders (marlinde-eager, every library loaded at
// start), it also times a capture with each, to show what loading the
// libraries on first use saves.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_data.hpp"
#include "bench_report.hpp"
#include "bin/marlinde/commands/run.hpp"
#include "bin/marlinde/grammar.hpp"
#include "core/records/item_json.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/open/store_open.hpp"

extern char** environ;

namespace marlinde::bench {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// Removed at exit, also when a run fails part-way.
std::vector<fs::path> g_scratch_dirs;

void remove_scratch_dirs() {
    std::error_code ignored;
    for (const auto& dir : g_scratch_dirs) fs::remove_all(dir, ignored);
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

// ---- recording the statements of one in-process run ----

std::vector<std::string>* g_statements = nullptr;

int on_trace(unsigned type, void*, void* statement, void* sql) {
    if (type != SQLITE_TRACE_STMT || !g_statements) return 0;
    if (std::string_view(static_cast<const char*>(sql)).starts_with("--")) return 0;  // a trigger's own program
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (!expanded) fail(std::string("cannot expand statement: ") + static_cast<const char*>(sql));
    g_statements->emplace_back(expanded);
    sqlite3_free(expanded);
    return 0;
}

int attach_tracer(sqlite3* db, char**, const struct sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_trace, nullptr);
    return SQLITE_OK;
}

struct EnvVar {
    std::string name;
    std::string value;
};

// Runs `args` through the program's own parser and runner, output dropped,
// and writes every statement it ran into `script`.
void record(const std::vector<std::string>& args, const std::vector<EnvVar>& env, const fs::path& script) {
    for (const auto& var : env) ::setenv(var.name.c_str(), var.value.c_str(), 1);
    std::vector<std::string> statements;
    g_statements = &statements;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(attach_tracer));

    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    auto parsed = cli::parse_arguments(args, "marlinde");
    if (!parsed.command) fail("bench command does not parse: " + parsed.text);
    auto converted = cli::convert_to_cli(*parsed.command);
    auto result = cli::run_cli_command(std::move(std::get<cli::Cli>(converted)));
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);

    sqlite3_reset_auto_extension();
    g_statements = nullptr;
    for (const auto& var : env) ::unsetenv(var.name.c_str());
    if (!result) fail("recording run failed: " + result.error().joined());

    std::ofstream out(script, std::ios::binary);
    // sqlite3 has no marlinde_contains of its own; the search's statements call it.
    out << ".load " << MARLINDE_CONTAINS_EXTENSION << " sqlite3_marlindecontains_init\n";
    for (const auto& sql : statements) out << sql << ";\n";
}

// ---- timing whole processes ----

// Starts `argv_text` with standard output into `output` and standard input
// from `input` when given; `envp` null means this process's environment.
pid_t spawn(const std::vector<std::string>& argv_text, char* const* envp, const fs::path& output,
            const std::optional<fs::path>& input = std::nullopt) {
    std::vector<std::string> args = argv_text;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input->c_str(), O_RDONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp ? envp : environ) != 0)
        fail("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool exited_well(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall time from spawn to exit; standard output goes to /dev/null, standard
// input comes from `input` when given. A failed run ends the benchmark: a
// floor that stopped early did less work.
double time_process(const std::vector<std::string>& argv_text, const std::vector<EnvVar>& env,
                    const std::optional<fs::path>& input = std::nullopt) {
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry) env_text.emplace_back(*entry);
    for (const auto& var : env) env_text.push_back(var.name + "=" + var.value);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(argv_text, envp.data(), "/dev/null", input);
    const bool ok = exited_well(pid);
    double elapsed = Seconds(std::chrono::steady_clock::now() - start).count();
    if (!ok) fail("benchmark process failed: " + argv_text[0] + " " + argv_text.back());
    return elapsed;
}

// One process scenario: `prepare(path)` readies the database file at `path`
// before each run (outside the timing); `args(path)` is our command line.
struct Scenario {
    std::string name;
    std::string recording;  // the script's file name
    std::size_t size;
    int iterations;
    fs::path dir;
    std::vector<EnvVar> env;
    std::function<void(const fs::path&)> prepare;
    std::function<std::vector<std::string>(const fs::path&)> args;
};

// A run's statements do not depend on where its database lies, so runs that
// differ only in location share one recording (`script` exists already).
Row run_scenario(const Scenario& s, const std::string& marlinde, const fs::path& script) {
    std::fprintf(stderr, "  %s\n", s.name.c_str());
    const fs::path recorded = s.dir / "recorded.sqlite";
    const fs::path ours_db = s.dir / "ours.sqlite";
    const fs::path floor_db = s.dir / "floor.sqlite";
    if (!fs::exists(script)) {
        s.prepare(recorded);
        record(s.args(recorded), s.env, script);
    }

    // Ours and the floor take turns, so load from elsewhere hits both alike.
    std::vector<double> ours, floor;
    for (int i = 0; i < s.iterations; ++i) {
        s.prepare(ours_db);
        std::vector<std::string> argv{marlinde};
        auto args = s.args(ours_db);
        argv.insert(argv.end(), args.begin(), args.end());
        ours.push_back(time_process(argv, s.env));
        s.prepare(floor_db);
        floor.push_back(time_process({"sqlite3", "-bail", "-batch", floor_db.string()}, {}, script));
    }
    for (const auto& path : {recorded, ours_db, floor_db}) remove_database(path);
    return {s.name, s.size, *std::min_element(ours.begin(), ours.end()), *std::min_element(floor.begin(), floor.end())};
}

fs::path make_temp_dir(const fs::path& under, const std::string& name) {
    std::string pattern = (under / (name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) fail("mkdtemp " + pattern);
    g_scratch_dirs.emplace_back(pattern);
    return pattern;
}

// Appends `count` synced journal entries, as a long-used profile has them.
void add_journal(const fs::path& path, std::size_t count) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("open " + path.string());
    auto run = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db));
    };
    run("begin");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into op_log (id, entity_type, entity_id, op_type, payload, created_at, client_op_id, "
                       "payload_version, sync_status, server_seq, synced_at) values (?1, 'item', 'item_x', "
                       "'item.update_body', '{\"body\":\"edited\",\"updatedAt\":\"2026-01-01T00:00:00+00:00\"}', "
                       "'2026-01-01T00:00:00+00:00', ?1, 6, 'synced', ?2, '2026-01-01T00:00:00+00:00')",
                       -1, &stmt, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        std::string id = fmt::format("op_{:032x}", i);
        sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(i + 1));
        if (sqlite3_step(stmt) != SQLITE_DONE) fail(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    run("commit");
    sqlite3_close(db);
}

// Starts every command line at once and waits for all; fails when one fails.
double time_concurrent(const std::vector<std::vector<std::string>>& commands, const std::optional<fs::path>& input) {
    std::vector<pid_t> pids;
    auto start = std::chrono::steady_clock::now();
    for (const auto& command : commands) pids.push_back(spawn(command, nullptr, "/dev/null", input));
    bool all_ok = true;
    for (pid_t pid : pids) all_ok = exited_well(pid) && all_ok;
    if (!all_ok) fail("a concurrent benchmark process failed");
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// Runs one command with its standard output in `output`; fails the benchmark
// when it fails.
void run_into(const std::vector<std::string>& argv_text, const fs::path& output) {
    if (!exited_well(spawn(argv_text, nullptr, output))) fail("benchmark process failed: " + argv_text[0]);
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace
}  // namespace marlinde::bench

int main(int argc, char** argv) {
    using namespace marlinde::bench;
    if (argc < 3) fail("usage: marlinde_cli_bench WORK_DIR MARLINDE_BINARY [EAGER_BINARY]");
    const fs::path work = argv[1];
    const std::string marlinde = fs::absolute(argv[2]).string();
    const std::optional<std::string> eager =
        argc > 3 ? std::optional(fs::absolute(argv[3]).string()) : std::nullopt;
    const char* only = std::getenv("MARLINDE_BENCH_ONLY");
    auto wanted = [&](std::string_view name) { return !only || name.find(only) != std::string_view::npos; };
    fs::create_directories(work);
    std::atexit(remove_scratch_dirs);

    // The QA runs write only below the temporary directory, which each
    // location becomes for its runs.
    const fs::path disk = make_temp_dir(fs::temp_directory_path(), "marlinde-cli-bench");
    const fs::path shm = make_temp_dir("/dev/shm", "marlinde-cli-bench");
    std::vector<Scenario> list;
    struct Stress {
        std::size_t items, spaces;
        int iterations;
    };
    for (Stress stress : {Stress{5000, 100, 3}, Stress{50000, 1000, 1}}) {
        // /dev/shm first: the recording run is quicker there.
        for (const auto& [where, dir] : {std::pair<std::string, fs::path>{"shm", shm}, {"disk", disk}}) {
            list.push_back({fmt::format("cli stress {} spaces, {}", stress.spaces, where),
                            fmt::format("stress-{}-{}.sql", stress.items, stress.spaces),
                            stress.items,
                            stress.iterations,
                            dir,
                            {{"MARLINDE_QA", "1"}, {"MARLINDE_PROFILE", "bench"}, {"TMPDIR", dir.string()}},
                            [](const fs::path& path) { remove_database(path); },
                            [stress](const fs::path& path) -> std::vector<std::string> {
                                return {"qa",       "local-stress",
                                        "--db",     path.string(),
                                        "--items",  std::to_string(stress.items),
                                        "--spaces", std::to_string(stress.spaces)};
                            }});
        }
    }
    const std::size_t large = 100000;
    const fs::path base = work / "cli-100k.sqlite";
    auto from_base = [base](const fs::path& path) { copy_database(base, path); };
    list.push_back({"cli capture (process)", "capture.sql", large, 10, disk, {}, from_base, [](const fs::path& path) {
                        return std::vector<std::string>{"capture", "--db",    path.string(), "bench",
                                                        "capture", "meeting", "notes",       "会议"};
                    }});
    list.push_back({"cli list inbox (process)", "list.sql", large, 5, disk, {}, from_base, [](const fs::path& path) {
                        return std::vector<std::string>{"list", "--db", path.string(), "inbox"};
                    }});

    // Store open as a process: `space types` against journals of growing size.
    const fs::path empty_base = work / "cli-empty.sqlite";
    // A fully migrated store without content, made by the program itself.
    auto create_empty = [&marlinde](const fs::path& path) {
        (void)time_process({marlinde, "list", "--db", path.string()}, {});
    };
    for (std::size_t journal : {std::size_t{0}, std::size_t{100000}, std::size_t{1000000}}) {
        const fs::path journal_base = work / fmt::format("cli-journal-{}.sqlite", journal);
        list.push_back({"cli space types (process), journal",
                        fmt::format("space-types-{}.sql", journal),
                        journal,
                        journal >= 1000000 ? 5 : 10,
                        disk,
                        {},
                        [journal_base, journal, empty_base, create_empty](const fs::path& path) {
                            if (!fs::exists(journal_base)) {
                                if (!fs::exists(empty_base)) create_empty(empty_base);
                                fs::copy_file(empty_base, journal_base);
                                add_journal(journal_base, journal);
                            }
                            copy_database(journal_base, path);
                        },
                        [](const fs::path& path) {
                            return std::vector<std::string>{"space", "types", "--db", path.string()};
                        }});
    }
    list.push_back({"cli capture (process), empty",
                    "capture-empty.sql",
                    0,
                    10,
                    disk,
                    {},
                    [empty_base, create_empty](const fs::path& path) {
                        if (!fs::exists(empty_base)) create_empty(empty_base);
                        copy_database(empty_base, path);
                    },
                    [](const fs::path& path) {
                        return std::vector<std::string>{"capture", "--db", path.string(), "bench", "capture"};
                    }});

    std::vector<Row> rows;
    bool generated = false;
    for (const auto& scenario : list) {
        if (!wanted(scenario.name)) continue;
        if (scenario.size == large && !generated) {
            std::fprintf(stderr, "generating %zu items\n", large);
            generate_store(base, large);
            generated = true;
        }
        rows.push_back(run_scenario(scenario, marlinde, work / scenario.recording));
    }
    std::vector<std::string> notes;
    if (wanted("concurrent")) {
        // 40 capture processes started at once on one small profile, next to
        // 40 sqlite3 processes each inserting one row (WAL, same disk, the
        // same busy timeout).
        std::fprintf(stderr, "  40 concurrent captures\n");
        if (!fs::exists(empty_base)) create_empty(empty_base);
        const fs::path ours_db = disk / "concurrent-ours.sqlite";
        const fs::path floor_db = disk / "concurrent-floor.sqlite";
        const fs::path insert = disk / "insert-one.sql";
        std::ofstream(insert) << ".timeout 5000\ninsert into app_settings (key, value, updated_at) values "
                                 "(lower(hex(randomblob(16))), 'v', 't');\n";
        std::vector<double> ours, floor;
        for (int i = 0; i < 3; ++i) {
            copy_database(empty_base, ours_db);
            copy_database(empty_base, floor_db);
            std::vector<std::vector<std::string>> captures, inserts;
            for (int k = 0; k < 40; ++k) {
                captures.push_back({marlinde, "capture", "--db", ours_db.string(), "note", std::to_string(k)});
                inserts.push_back({"sqlite3", "-bail", "-batch", floor_db.string()});
            }
            ours.push_back(time_concurrent(captures, std::nullopt));
            floor.push_back(time_concurrent(inserts, insert));
        }
        rows.push_back({"cli 40 concurrent captures", 40, *std::min_element(ours.begin(), ours.end()),
                        *std::min_element(floor.begin(), floor.end())});
        // One capture process next to one sqlite3 process inserting one row.
        std::vector<double> one, one_floor;
        for (int i = 0; i < 10; ++i) {
            copy_database(empty_base, ours_db);
            copy_database(empty_base, floor_db);
            one.push_back(time_process({marlinde, "capture", "--db", ours_db.string(), "note"}, {}));
            one_floor.push_back(time_process({"sqlite3", "-bail", "-batch", floor_db.string()}, {}, insert));
        }
        rows.push_back({"cli capture vs sqlite3 one row", 1, *std::min_element(one.begin(), one.end()),
                        *std::min_element(one_floor.begin(), one_floor.end())});
        // A read-only command leaves the database file byte for byte as it was.
        copy_database(empty_base, ours_db);
        (void)time_process({marlinde, "capture", "--db", ours_db.string(), "note"}, {});
        const std::string before = file_bytes(ours_db);
        (void)time_process({marlinde, "list", "--db", ours_db.string()}, {});
        notes.push_back(std::string("list leaves the database file unchanged: ") +
                        (file_bytes(ours_db) == before ? "yes" : "NO"));
        for (const auto& path : {ours_db, floor_db}) remove_database(path);
    }
    if (wanted("libraries") && eager) {
        // A capture on a small profile with the libraries that only some
        // commands need loaded on first use, and with all of them loaded at
        // start; turn about, so a drift of the machine's speed hits both.
        std::fprintf(stderr, "  capture with the libraries loaded on first use and at start\n");
        if (!fs::exists(empty_base)) create_empty(empty_base);
        const fs::path db = disk / "libraries.sqlite";
        copy_database(empty_base, db);
        std::vector<double> lazy, loaded;
        for (int i = 0; i < 40; ++i) {
            lazy.push_back(time_process({marlinde, "capture", "--db", db.string(), "note"}, {}));
            loaded.push_back(time_process({*eager, "capture", "--db", db.string(), "note"}, {}));
        }
        notes.push_back(fmt::format("cli capture, libraries loaded on first use: {}; all loaded at start: {} "
                                    "(medians of 40)",
                                    format_time(median(lazy)), format_time(median(loaded))));
        remove_database(db);
    }
    if (wanted("cli list") && generated) {
        // The list the program writes straight from the rows is the text the
        // record writer gives for the listed records, byte for byte.
        std::fprintf(stderr, "  cli list output against the records\n");
        const fs::path copy = disk / "compare.sqlite";
        const fs::path written = disk / "list.json";
        copy_database(base, copy);
        run_into({marlinde, "list", "--db", copy.string(), "inbox"}, written);
        std::string expected;
        {
            auto store = marlinde::open_local_store_at(copy);
            if (!store) fail("open store: " + store.error().joined());
            auto items = marlinde::list_items_in_store(*store, "inbox", std::nullopt);
            if (!items) fail("list: " + items.error().joined());
            marlinde::serialize_item_list(*items, expected);
            expected += '\n';
        }
        notes.push_back(fmt::format("cli list of {} items is the record writer's text byte for byte: {}", large,
                                    file_bytes(written) == expected ? "yes" : "NO"));
        fs::remove(written);
        remove_database(copy);
    }
    for (const auto& scenario : list) fs::remove(work / scenario.recording);
    remove_database(base);
    remove_database(empty_base);
    for (std::size_t journal : {std::size_t{0}, std::size_t{100000}, std::size_t{1000000}})
        remove_database(work / fmt::format("cli-journal-{}.sqlite", journal));

    print_table(rows);
    for (const auto& note : notes) std::printf("%s\n", note.c_str());
    return 0;
}
