/*
 * Runs SQL for tests over a connection it opened itself or one lent by the caller, with db()
 * choosing between them. Failed opens, statements and steps become std::runtime_error, so a test
 * needs no result checks of its own. The reads build on one another: integer() parses what text()
 * returns, and text() takes the first cell of what rows() collected.
 */
#pragma once
// Test support: one-line reads and writes through a separate connection.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sqlite/db.hpp"

namespace marlinde::testing {

class SqlProbe {
public:
    explicit SqlProbe(const std::filesystem::path& path) {
        auto db = sql::Db::open(path.string(), sql::OpenMode::ReadWriteCreate);
        if (!db) throw std::runtime_error(db.error().joined());
        db_ = std::move(*db);
    }
    // The probe keeps only a pointer here, so the lent connection must outlive it.
    explicit SqlProbe(sql::Db& db) : borrowed_(&db) {}

    void exec(const std::string& sql) {
        if (auto r = db().exec(sql); !r) throw std::runtime_error(sql + ": " + r.error().joined());
    }
    // All rows, each column as text ("NULL" for null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        auto stmt = db().prepare(sql);
        if (!stmt) throw std::runtime_error(sql + ": " + stmt.error().joined());
        std::vector<std::vector<std::string>> out;
        while (true) {
            auto more = stmt->step();
            if (!more) throw std::runtime_error(sql + ": " + more.error().joined());
            if (!*more) break;
            auto row = stmt->row();
            std::vector<std::string> values;
            for (int i = 0; i < row.column_count(); ++i) {
                // The text read comes first and also covers null. When it fails, the integer read
                // is tried, and a column that neither can read shows as "?" instead of throwing.
                if (auto text = row.optional_text_at(i); text)
                    values.push_back(text->value_or("NULL"));
                else if (auto n = row.integer_at(i); n)
                    values.push_back(std::to_string(*n));
                else
                    values.push_back("?");
            }
            out.push_back(std::move(values));
        }
        return out;
    }
    std::string text(const std::string& sql) {
        auto r = rows(sql);
        if (r.empty() || r[0].empty()) throw std::runtime_error(sql + ": no row");
        return r[0][0];
    }
    // A null cell arrives as "NULL", which std::stoll rejects with std::invalid_argument.
    std::int64_t integer(const std::string& sql) { return std::stoll(text(sql)); }

private:
    sql::Db& db() { return borrowed_ ? *borrowed_ : db_; }
    sql::Db db_;
    sql::Db* borrowed_ = nullptr;
};

}  // namespace marlinde::testing
