#include "bin/marlinde/commands/store_open.hpp"

#include <system_error>

#include "core/private_files.hpp"
#include "core/profile.hpp"
#include "core/sqlite/db.hpp"
#include "core/unicode.hpp"

namespace marlinde::cli {
namespace {

Result<std::filesystem::path> database_path(const std::optional<std::filesystem::path>& db) {
    if (db) return *db;
    return resolve_database_path();
}

// SQLite reads "file:" names as URIs and ":memory:" as no file at all.
bool names_a_plain_file(const std::string& text) { return text != ":memory:" && !text.starts_with("file:"); }

}  // namespace

Result<LocalStore> open_cli_store(const std::optional<std::filesystem::path>& db) {
    std::filesystem::path path = TRY(database_path(db));
    if (path.has_parent_path()) TRY(create_private_directories(path.parent_path()));

    const std::string text = path.string();
    if (!is_valid_utf8(text)) return Error("open sqlite database", Error("database path is not valid UTF-8"));
    bool created = false;
    if (names_a_plain_file(text)) {
        std::error_code ignored;
        created = !std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
        // Made here first so the file, and SQLite's -wal and -shm beside it, stay private.
        (void)create_private_file_if_missing(path);
    }
    auto connection = TRY(context(sql::Db::open(text, sql::OpenMode::ReadWriteCreate), "open sqlite database"));
    return initialize_local_store(std::move(connection), path, created);
}

}  // namespace marlinde::cli
