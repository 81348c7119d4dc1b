#pragma once
// The store handle: a profile's database path and its one SQLite connection
// behind a mutex. An operation locks once and passes the lock (`DbLock&`)
// down to every helper it calls.
#include <filesystem>
#include <memory>
#include <optional>

#include "core/database_file/open_files.hpp"
#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/list_answers.hpp"
#include "core/sqlite/db.hpp"

namespace marlinde {

using DbLock = Guarded<sql::Db>::Lock;

inline constexpr std::string_view kPoisonedMessage = "sqlite mutex poisoned";
using database_file::kDatabaseMovedMessage;

class LocalStore {
public:
    LocalStore(std::optional<std::filesystem::path> database_path, sql::Db db, bool created_database_file = false)
            : database_path_(std::move(database_path)),
              db_(std::make_unique<Guarded<sql::Db>>(std::move(db))),
              created_database_file_(created_database_file) {
        database_file::join(db_.get());
    }
    LocalStore(LocalStore&&) noexcept = default;
    LocalStore& operator=(LocalStore&& other) noexcept {
        if (this == &other) return *this;
        leave_open_stores();
        database_path_ = std::move(other.database_path_);
        db_ = std::move(other.db_);
        list_answers_ = std::move(other.list_answers_);
        created_database_file_ = other.created_database_file_;
        checked_generation_ = other.checked_generation_;
        return *this;
    }
    ~LocalStore() { leave_open_stores(); }

    // Fails with "sqlite mutex poisoned" when an earlier holder unwound
    // abnormally, and with the moved message once the database file was
    // replaced or moved away under this process (the connection is retired).
    Result<DbLock> lock() {
        auto held = TRY(db_->lock(kPoisonedMessage));
        TRY(database_file::require_usable(held, checked_generation_));
        return held;
    }

    // The kept item list answers, for a process that lists again and again
    // (the desktop program); a one-list process would only pay for the copy.
    // The held lock is the right to use them; null until kept.
    void keep_list_answers() { list_answers_ = std::make_unique<ListAnswers>(); }
    ListAnswers* list_answers(DbLock&) { return list_answers_.get(); }

    const std::optional<std::filesystem::path>& database_path() const { return database_path_; }
    // True when no file stood at the database path before this store's open:
    // attachment files beside it cannot be this database's (orphan clean-up).
    bool created_database_file() const { return created_database_file_; }

private:
    void leave_open_stores() {
        if (db_) database_file::leave(db_.get());
    }

    std::optional<std::filesystem::path> database_path_;
    std::unique_ptr<Guarded<sql::Db>> db_;  // stable address while the store moves
    std::unique_ptr<ListAnswers> list_answers_;
    bool created_database_file_ = false;
    std::uint64_t checked_generation_ = 0;  // read and written under the lock
};

}  // namespace marlinde
