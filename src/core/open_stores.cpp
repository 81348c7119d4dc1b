#include "core/open_stores.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace marlinde::open_stores {
namespace {

struct Entry {
    Guarded<sql::Db>* db;
    sql::OpenedFile file;
};

// Never held while waiting for a store's lock: a store's holder may come
// here (a write that finds its file moved notes it).
struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
    std::set<std::string> moved_paths;
};

Registry& registry() {
    static Registry* instance = new Registry();  // outlives every store, also at exit
    return *instance;
}

std::atomic<std::uint64_t> generation{0};

std::string key_of(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal().string();
}

}  // namespace

void add(Guarded<sql::Db>* db, const sql::OpenedFile& file) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.push_back({db, sql::OpenedFile{key_of(file.path), file.device, file.inode}});
}

void remove(Guarded<sql::Db>* db) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [&](const Entry& entry) { return entry.db == db; });
}

std::uint64_t moved_generation() { return generation.load(std::memory_order_acquire); }

void note_moved(const std::string& path) {
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        // Once per move: the stores check their files again only after a new one.
        if (!r.moved_paths.insert(key_of(path)).second) return;
    }
    generation.fetch_add(1, std::memory_order_acq_rel);
}

bool moved_at(const std::filesystem::path& path) {
    auto& r = registry();
    const std::string key = key_of(path);
    std::string moved;
    {
        std::lock_guard lock(r.mutex);
        if (r.moved_paths.contains(key)) return true;
        for (const auto& entry : r.entries)
            if (entry.file.path == key && entry.file.moved()) moved = key;
    }
    if (moved.empty()) return false;
    note_moved(moved);
    return true;
}

bool retire_moved_stores() {
    auto& r = registry();
    std::vector<Guarded<sql::Db>*> moved;
    std::vector<std::string> paths;
    {
        std::lock_guard lock(r.mutex);
        for (const auto& entry : r.entries)
            if (entry.file.moved()) {
                moved.push_back(entry.db);
                paths.push_back(entry.file.path);
            }
    }
    if (moved.empty()) return false;
    for (const auto& path : paths) note_moved(path);
    // Each store retires itself at its next lock; this takes that lock now
    // for those not in use. A store closed meanwhile is skipped (its close
    // retires it); one that is held waits its closing until this lets go.
    bool all_retired = true;
    for (auto* db : moved) {
        std::optional<Guarded<sql::Db>::Lock> held;
        {
            std::lock_guard lock(r.mutex);
            if (std::ranges::none_of(r.entries, [&](const Entry& entry) { return entry.db == db; })) continue;
            if (auto got = db->try_lock()) held.emplace(std::move(*got));
        }
        if (held)
            (*held)->retire();
        else
            all_retired = false;  // in use: a later call finds it retired
    }
    return all_retired;
}

}  // namespace marlinde::open_stores
