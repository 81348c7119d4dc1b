#pragma once
// Test support for a profile's database file replaced or moved under a
// running store: captures, what a file holds, and what lies beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"

namespace marlinde::testing {

inline const std::string kMoved = "the profile's database was moved or removed; restart Marlinde";

inline Result<ConsumableItem> capture(LocalStore& store, std::string_view body) {
    return capture_item_in_store(store, body, std::nullopt, std::nullopt, "test", {});
}

// The items of a file that must be whole.
inline std::int64_t items_in(const std::filesystem::path& path) {
    SqlProbe probe(path);
    EXPECT_EQ(probe.text("pragma integrity_check"), "ok") << path;
    return probe.integer("select count(*) from items");
}

// "other.sqlite" in `dir`: another profile's database with one item.
inline void write_other_profile(const std::filesystem::path& dir) {
    auto other = open_local_store_at(dir / "other.sqlite");
    ASSERT_TRUE(other) << other.error().joined();
    ASSERT_TRUE(capture(*other, "another profile's"));
}

// "other.sqlite" renamed over "marlinde.sqlite", as a restore does.
inline void rename_over(const std::filesystem::path& dir) {
    std::filesystem::rename(dir / "other.sqlite", dir / "marlinde.sqlite");
}

// The logs and shared memories in `dir`, under SQLite's names or set aside.
inline std::vector<std::string> logs_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.ends_with("-wal") || name.ends_with("-shm") || name.starts_with(".marlinde-retired-"))
            names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

}  // namespace marlinde::testing
