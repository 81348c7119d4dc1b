#pragma once
// The floor of a scenario: the statements that our code ran, recorded from
// the connection with their bound values filled in, and replayed through the
// raw SQLite C API (prepare, step, read and keep every column, finalize).
// Each recorded run of a statement is prepared again: where our code reuses
// a prepared statement the floor pays for the extra preparations.
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace marlinde::bench {

using StatementList = std::vector<std::string>;

// Records every statement the connection starts (trigger bodies excluded)
// into the list it currently points at.
class StatementRecorder {
public:
    explicit StatementRecorder(sqlite3* db);
    ~StatementRecorder();
    StatementRecorder(const StatementRecorder&) = delete;
    StatementRecorder& operator=(const StatementRecorder&) = delete;

    // Starts a new list; statements go there until the next call.
    void next_run() { runs_.emplace_back(); }
    std::vector<StatementList> take_runs() { return std::move(runs_); }

private:
    static int on_trace(unsigned type, void* self, void* statement, void* sql);
    sqlite3* db_;
    std::vector<StatementList> runs_;
};

// A raw connection opened the way the store opens its own.
sqlite3* open_raw(const std::string& path);
void close_raw(sqlite3* db);

// Runs every statement to its end, reading each column of each row. Aborts
// the program when a statement fails: a floor that did less work is no floor.
std::uint64_t replay(sqlite3* db, const StatementList& statements);

}  // namespace marlinde::bench
