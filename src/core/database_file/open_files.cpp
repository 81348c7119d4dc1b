#include "core/database_file/open_files.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/database_file/log_files.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"

namespace marlinde::database_file {
namespace {

// One file as this process opened it, shared by the stores on it.
struct OpenFile {
    FileIdentity identity;
    std::string place;
    std::size_t unretired = 0;  // stores on it whose connection has not retired
    bool noticed = false;       // moved; its logs are set aside
    std::vector<std::filesystem::path> aside;
};

struct Entry {
    Connection* connection;
    const sql::Db* db;  // what a held lock of the connection points at
    std::shared_ptr<OpenFile> file;
    bool retired = false;
};

// Never held while waiting for a store's lock: a store's holder comes here
// (a write that finds its file moved notices it).
struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
    std::set<std::string> moved_places;
};

Registry& registry() {
    static Registry* instance = new Registry();  // outlives every store, also at exit
    return *instance;
}

// Counts the moves noticed; a store that sees it change looks at its own
// file at its next use.
std::atomic<std::uint64_t> generation{0};

Error moved_error() { return Error(std::string(kDatabaseMovedMessage)); }

Entry* entry_of(Registry& r, const sql::Db* db) {
    auto found = std::ranges::find_if(r.entries, [&](const Entry& entry) { return entry.db == db; });
    return found == r.entries.end() ? nullptr : &*found;
}

// Once per file, under the registry's mutex.
void notice(Registry& r, OpenFile& file) {
    if (file.noticed) return;
    file.noticed = true;
    file.aside = set_logs_aside(file.identity);
    r.moved_places.insert(file.place);
    generation.fetch_add(1, std::memory_order_acq_rel);
    log_message(
        LogLevel::Warn, kStorageLogTarget,
        fmt::format("the database file {} was moved or replaced; its connections retire", file.identity.path.string()));
}

// A store's connection stops; the last one on a moved file takes its logs.
void count_retired(Entry& entry) {
    if (entry.retired) return;
    entry.retired = true;
    OpenFile& file = *entry.file;
    if (--file.unretired == 0 && file.noticed) {
        remove_set_aside_logs(file.aside);
        file.aside.clear();
    }
}

void retire_held(Connection::Lock& held) {
    held->retire();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (Entry* entry = entry_of(r, &*held)) count_retired(*entry);
}

// The locks of the stores on moved files that are not in use now. A store
// closed meanwhile is skipped (its close retires it); one that is held
// waits its closing until the lock is let go.
std::vector<Connection::Lock> lock_idle_stores(bool on_moved_files) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<Connection::Lock> held;
    for (const Entry& entry : r.entries)
        if (!entry.retired && entry.file->noticed == on_moved_files)
            if (auto got = entry.connection->try_lock()) held.push_back(std::move(*got));
    return held;
}

}  // namespace

void join(Connection* connection) {
    auto held = connection->try_lock();
    if (!held || !(*held)->opened_file()) return;
    const FileIdentity& identity = *(*held)->opened_file();
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::shared_ptr<OpenFile> file;
    for (const Entry& entry : r.entries)
        if (!entry.file->noticed && entry.file->identity.path == identity.path &&
            entry.file->identity.same_file(identity.device, identity.inode))
            file = entry.file;
    if (!file) file = std::make_shared<OpenFile>(OpenFile{identity, place_of(identity.path), 0, false, {}});
    ++file->unretired;
    r.entries.push_back({connection, &**held, std::move(file)});
}

void leave(Connection* connection) {
    auto& r = registry();
    std::optional<Entry> left;
    {
        std::lock_guard lock(r.mutex);
        auto found =
            std::ranges::find_if(r.entries, [&](const Entry& entry) { return entry.connection == connection; });
        if (found == r.entries.end()) return;
        left = std::move(*found);
        r.entries.erase(found);
    }
    // Waits out a retirement under way.
    auto held = connection->lock("");
    if (left->retired) return;
    bool moved = false;
    {
        std::lock_guard lock(r.mutex);
        moved = left->file->noticed;
        if (!moved && left->file->identity.look() == Look::Moved) {
            notice(r, *left->file);
            moved = true;
        }
        if (moved && held) (*held)->retire();
        count_retired(*left);
    }
}

Result<void> require_usable(Connection::Lock& held, std::uint64_t& looked_at) {
    if (held->retired()) return moved_error();
    const std::uint64_t now = generation.load(std::memory_order_acquire);
    if (now == looked_at) return ok();
    looked_at = now;
    return require_in_place(held);
}

Result<void> require_in_place(Connection::Lock& held) {
    if (held->retired()) return moved_error();
    const auto& identity = held->opened_file();
    if (!identity) return ok();
    auto& r = registry();
    bool moved = false;
    {
        std::lock_guard lock(r.mutex);
        Entry* entry = entry_of(r, &*held);
        moved = entry && entry->file->noticed;
    }
    if (!moved) {
        if (identity->look() != Look::Moved) return ok();
        std::lock_guard lock(r.mutex);
        if (Entry* entry = entry_of(r, &*held)) notice(r, *entry->file);
    }
    retire_held(held);
    return moved_error();
}

bool moved_at(const std::filesystem::path& path) {
    const std::string place = place_of(path);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.moved_places.contains(place)) return true;
    for (const Entry& entry : r.entries)
        if (entry.file->place == place && !entry.file->noticed && entry.file->identity.look() == Look::Moved) {
            notice(r, *entry.file);
            return true;
        }
    return false;
}

bool look_at_open_files() {
    auto& r = registry();
    bool noticed_now = false;
    {
        std::lock_guard lock(r.mutex);
        for (const Entry& entry : r.entries)
            if (!entry.file->noticed && entry.file->identity.look() == Look::Moved) {
                notice(r, *entry.file);
                noticed_now = true;
            }
    }
    // One in use retires itself at its next use.
    for (auto& held : lock_idle_stores(true)) retire_held(held);
    return noticed_now;
}

bool checkpoint_logs() {
    // One connection per file checkpoints for all of them.
    std::vector<Connection::Lock> held = lock_idle_stores(false);
    std::set<std::pair<std::uint64_t, std::uint64_t>> done;
    bool all_empty = true;
    for (auto& each : held) {
        const FileIdentity& identity = *each->opened_file();
        if (done.contains({identity.device, identity.inode})) continue;
        std::filesystem::path log = identity.resolved;
        log += "-wal";
        struct stat info {};
        if (::stat(log.c_str(), &info) != 0 || info.st_size == 0 || each->checkpoint_log_without_waiting())
            done.insert({identity.device, identity.inode});
    }
    // A file whose every store was in use, or whose checkpoint had to wait.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const Entry& entry : r.entries)
        if (!entry.retired && !entry.file->noticed &&
            !done.contains({entry.file->identity.device, entry.file->identity.inode}))
            all_empty = false;
    return all_empty;
}

void settle_open_files() {
    look_at_open_files();
    (void)checkpoint_logs();
}

}  // namespace marlinde::database_file
