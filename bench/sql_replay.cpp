/*
 * Captures the SQL a connection runs as self-contained text and runs it again on a second
 * connection through the C API. SQLite calls the recorder's trace hook as each statement starts,
 * and the text joins the newest run list, so order and repeats are kept. Replay then takes one
 * such list on a connection from open_raw, which must have the same settings and SQL functions for
 * the statements to work. Failures abort the process, so callers get no error to handle.
 */
#include "sql_replay.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/exact_phrase_rank.hpp"
#include "core/substring_match.hpp"

namespace marlinde::bench {

StatementRecorder::StatementRecorder(sqlite3* db) : db_(db) {
    // SQLite keeps this pointer, so the recorder must stay at one address and be destroyed before
    // the connection is closed.
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementRecorder::on_trace, this);
}

StatementRecorder::~StatementRecorder() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }

int StatementRecorder::on_trace(unsigned type, void* self, void* statement, void* sql) {
    auto* recorder = static_cast<StatementRecorder*>(self);
    // Statements that start before the first next_run() have no list to go to, and back() on an
    // empty vector is undefined.
    if (type != SQLITE_TRACE_STMT || recorder->runs_.empty()) return 0;
    std::string_view text(static_cast<const char*>(sql));
    if (text.starts_with("--")) return 0;  // a trigger program, part of its statement
    // Bound values become literals in the text, so replay has nothing to bind. The result is null
    // when memory runs out or the text would pass SQLite's length limit.
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (!expanded) {
        std::fprintf(stderr, "cannot expand statement: %s\n", static_cast<const char*>(sql));
        std::abort();
    }
    recorder->runs_.back().emplace_back(expanded);
    sqlite3_free(expanded);
    return 0;
}

sqlite3* open_raw(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out the connection's own lock: only one thread may use it at a time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), sqlite3_errmsg(db));
        std::abort();
    }
    sqlite3_exec(db, "pragma foreign_keys = on", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 5000);
    // The substring way of a search calls the store's own word test, the
    // full-text way for repetitive words its rank function.
    if (!register_substring_match(db) || !register_exact_phrase_rank(db)) {
        std::fprintf(stderr, "register functions on %s\n", path.c_str());
        std::abort();
    }
    return db;
}

// sqlite3_close refuses while statements are unfinalized; replay finalizes each of its own.
void close_raw(sqlite3* db) { sqlite3_close(db); }

std::uint64_t replay(sqlite3* db, const StatementList& statements) {
    std::uint64_t checksum = 0;
    for (const auto& sql : statements) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "floor prepare failed: %s\n%s\n", sqlite3_errmsg(db), sql.c_str());
            std::abort();
        }
        // Every value read is kept, as a caller that gets the rows must keep
        // them: copied out into memory of its own, but packed into one buffer
        // rather than allocated value by value.
        std::string kept;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            int columns = sqlite3_column_count(stmt);
            for (int i = 0; i < columns; ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                    // Unsigned addition wraps, so negative or large values are fine. A row of 7,
                    // null and "abc" adds 7 here and 3 through kept: 10.
                    case SQLITE_INTEGER: checksum += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, i)); break;
                    case SQLITE_NULL: break;
                    default: {
                        // Floats and blobs come here too. The text call must precede the byte
                        // count, since conversion can change the length.
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                        kept.append(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
                    }
                }
            }
        }
        if (rc != SQLITE_DONE) {
            std::fprintf(stderr, "floor step failed: %s\n%s\n", sqlite3_errmsg(db), sql.c_str());
            std::abort();
        }
        sqlite3_finalize(stmt);
        checksum += kept.size();
    }
    return checksum;
}

}  // namespace marlinde::bench
