/*
 * Builds SQLite stores for the benchmarks to time: a mixed one resembling a profile in use, and
 * one whose bodies repeat a single letter. Each generator lets the store create its schema, then
 * writes rows over a raw connection in one transaction, commits and checkpoints the WAL;
 * copy_database relies on this, as it takes the main file alone. Random choices come from a fixed
 * seed, while times count back from the current clock. A failed statement aborts the process
 * through check.
 */
#include "bench_data.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "core/ids.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/timestamps.hpp"

namespace marlinde::bench {
namespace {

constexpr std::array<std::string_view, 12> kCjk = {"会议",     "東京", "报告", "買い物", "日程", "项目",
                                                   "確認する", "明天", "資料", "读书",   "電話", "旅行"};

// Every draw comes from one engine, so adding, removing or reordering a draw changes the bodies
// and choices that follow it.
struct Generator {
    std::mt19937_64 random{20240611};
    int rare_planted = 0;

    // Gives 0 to n - 1. n must not be zero, as n - 1 would wrap round to the largest size.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }

    std::string body(std::size_t index) {
        std::string text;
        std::size_t words = 3 + pick(40);
        bool cjk = chance(0.1);
        for (std::size_t w = 0; w < words; ++w) {
            // About half the gaps in a CJK body are left out, so that words run together as in
            // real Chinese and Japanese text.
            if (!text.empty()) text += cjk && chance(0.5) ? "" : " ";
            if (cjk && chance(0.4))
                text += kCjk[pick(kCjk.size())];
            else
                text += kBodyWords[pick(kBodyWords.size())];
        }
        if (chance(0.2)) text += fmt::format(" {}", kCommonTerm);
        // This phrase and the two below are spelled out, so they must change together with
        // kThreeTerms, kTwoCharacterTerm and kWildcardTerm.
        if (chance(0.05)) text += " project review notes";
        if (chance(0.03)) text += " ok";
        if (chance(0.005)) text += " save 50%_now";
        // Hits indexes 7, 2006, 4005, 6004 and 8003: a store needs at least 8004 items to hold all
        // five, and the counter stops larger ones there.
        if (index % 1999 == 7 && rare_planted < 5) {
            text += fmt::format(" {}", kRareTerm);
            ++rare_planted;
        }
        return text;
    }
};

// SQLITE_DONE passes too, because Insert::run hands in the result of a step.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "generate %s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

struct Insert {
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
    Insert(sqlite3* connection, const char* sql) : db(connection) {
        check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, sql);
    }
    ~Insert() { sqlite3_finalize(stmt); }
    // Binds the arguments to ?1, ?2 and so on from left to right, so their order must follow the
    // numbers in the SQL. A reset keeps the bindings: an argument left out would silently repeat
    // the previous row's value.
    template <class... Values>
    void run(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        check(sqlite3_step(stmt), db, sqlite3_sql(stmt));
        sqlite3_reset(stmt);
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, since a binding outlasts the temporaries passed
    // to run.
    void bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // Fixed words are passed as string_view; a bare literal would convert equally well to
    // std::string and not compile.
    void bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt, index, value); }
    void bind(int index, const std::optional<std::string>& text) {
        if (text)
            bind(index, *text);
        else
            sqlite3_bind_null(stmt, index);
    }
};

// A new store at `path` (its schema and index created by the store itself),
// opened raw with a transaction begun, for the rows to go in fast.
sqlite3* begin_new_store(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    {
        auto store = open_local_store_at(path);
        if (!store) {
            std::fprintf(stderr, "create store: %s\n", store.error().joined().c_str());
            std::abort();
        }
    }
    sqlite3* db = nullptr;
    check(sqlite3_open(path.string().c_str(), &db), db, "open");
    check(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), db, "begin");
    // The caller has to commit, or the rows are rolled back when the connection ends.
    return db;
}

}  // namespace

void generate_store(const std::filesystem::path& path, std::size_t item_count) {
    sqlite3* db = begin_new_store(path);

    Generator gen;
    // At 97 seconds an item, a year has room for about 325000 items before their times pass the
    // present.
    const TimePoint start = now_time_point() - std::chrono::hours(24 * 365);
    auto time_at = [&](std::size_t i) { return format_timestamp(start + std::chrono::seconds(97 * i)); };
    auto optional_time = [&](bool present, std::size_t i) {
        return present ? std::optional<std::string>(time_at(i)) : std::nullopt;
    };

    std::vector<std::string> spaces{"space_general"};
    {
        Insert space(db,
                     "insert into spaces (id, name, normalized_name, space_type_id, status, is_system, created_at, "
                     "updated_at, archived_at) values (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6, null)");
        constexpr std::array<std::string_view, 7> types = {
            "space_type_engineering", "space_type_course",   "space_type_travel", "space_type_client",
            "space_type_writing",     "space_type_personal", "space_type_other"};
        for (int s = 0; s < 20; ++s) {
            std::string id = make_id("space");
            std::string name = fmt::format("Space {}", s);
            space.run(id, name, fmt::format("space {}", s), types[s % types.size()],
                      std::string_view(s == 19 ? "archived" : "active"), time_at(0));
            spaces.push_back(id);
        }
        // Its id stays out of `spaces`, so the random pick below cannot add items to this queue.
        space.run(std::string(kReorderSpaceId), std::string("Reorder"), std::string("reorder"),
                  std::string_view("space_type_other"), std::string_view("active"), time_at(0));
    }

    Insert item(db,
                "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
                "created_at, updated_at, deleted_at, purge_after, starred_at) values (?1, ?2, 'plain', ?3, ?4, ?5, "
                "?6, ?7, 'desktop_hotkey', ?8, ?8, ?9, ?10, ?11)");
    Insert asset(db,
                 "insert into item_assets (id, item_id, kind, capture_mode, mime_type, filename, relative_path, "
                 "size_bytes, sha256, width, height, created_at) values (?1, ?2, 'image', 'screen', 'image/png', "
                 "?3, ?4, 48213, ?5, 1920, 1080, ?6)");
    // Only rows are written, no image files, so one made-up hash of the right length serves them
    // all.
    const std::string sha(64, 'a');
    for (std::size_t i = 0; i < item_count; ++i) {
        std::string id = make_id("item");
        std::string created = time_at(i + 1);
        // With 100000 items the step is 100: items 1, 101, 201 and so on are questions, and items
        // 2, 102, 202 go to the reorder space. Both queues get exactly 1000 only when item_count
        // is a multiple of 1000 and at least 3000.
        bool question = i % (item_count / kReorderQueueSize) == 1;  // exactly 1000 questions
        bool reorder_space = !question && i % (item_count / kReorderQueueSize) == 2;
        // Queue items are never deleted, which keeps both queues at full length.
        bool deleted = !question && !reorder_space && gen.chance(0.05);
        bool starred = gen.chance(0.05);
        std::string space = question        ? spaces[1]
                            : reorder_space ? std::string(kReorderSpaceId)
                                            : spaces[gen.pick(spaces.size())];
        item.run(id, gen.body(i), std::string_view(deleted ? "deleted" : "inbox"),
                 std::string_view(question ? "question" : "plain"), std::string_view(question ? "questions" : "inbox"),
                 space, created + ":" + id, created, optional_time(deleted, i + 2), optional_time(deleted, i + 3),
                 optional_time(starred, i + 4));
        if (gen.chance(0.03)) {
            std::string asset_id = make_id("asset");
            std::string file = asset_id + ".png";
            asset.run(asset_id, id, file, fmt::format("assets/items/{}/{}", id, file), sha, created);
        }
    }
    check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db, "commit");
    // Has to follow the commit, as a connection cannot checkpoint inside its own write
    // transaction.
    check(sqlite3_exec(db, "pragma wal_checkpoint(truncate)", nullptr, nullptr, nullptr), db, "checkpoint");
    sqlite3_close(db);
}

void generate_letter_store(const std::filesystem::path& path, std::size_t item_count, char letter) {
    sqlite3* db = begin_new_store(path);
    const TimePoint start = now_time_point() - std::chrono::hours(24 * 365);
    Insert item(db,
                "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
                "created_at, updated_at) values (?1, ?2, 'plain', 'inbox', 'plain', 'inbox', 'space_general', ?3, "
                "'desktop_hotkey', ?4, ?4)");
    for (std::size_t i = 0; i < item_count; ++i) {
        std::string id = make_id("item");
        std::string created = format_timestamp(start + std::chrono::seconds(97 * (i + 1)));
        // 37 and 300 share no factor, so any 300 items in a row take each length from 100 to 399
        // once: item 0 has 100 letters, item 1 has 137, item 9 has 133.
        item.run(id, std::string(kLetterBodyMinimum + i * 37 % 300, letter), created + ":" + id, created);
    }
    check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db, "commit");
    check(sqlite3_exec(db, "pragma wal_checkpoint(truncate)", nullptr, nullptr, nullptr), db, "checkpoint");
    sqlite3_close(db);
}

void remove_database(const std::filesystem::path& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix);
}

void copy_database(const std::filesystem::path& from, const std::filesystem::path& to) {
    // copy_file throws when the target exists, and SQLite could take a leftover -wal for part of
    // the new copy.
    remove_database(to);
    std::filesystem::copy_file(from, to);
    // A read-only descriptor is enough: fsync flushes the file's pages whichever descriptor wrote
    // them.
    int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::fprintf(stderr, "cannot write out %s\n", to.c_str());
        std::abort();
    }
    ::close(fd);
}

}  // namespace marlinde::bench
