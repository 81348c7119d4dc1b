#pragma once
// The last answers of each item view (their JSON text), for two Space filters
// at most, kept while the store is unchanged: every refresh of the workbench
// lists the view it shows twice, and lists all four views again after each
// change, most of them unchanged.
// A kept answer is given only for the store state it was read in, named by
// `StoreGeneration`; whoever changes the connection's data by other means than
// SQL statements (the backup API) clears them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlinde {

// Which commits a connection has seen: SQLite's data version (changed by every
// other connection's commit, in this process or another) and the rows this
// connection has changed itself.
struct StoreGeneration {
    std::int64_t data_version = 0;
    std::int64_t own_changes = 0;
    bool operator==(const StoreGeneration&) const = default;
};

class ListAnswers {
public:
    static constexpr std::size_t kViews = 4;
    // Per view: a Space filter's list and the whole profile's, which a
    // filtered refresh asks for side by side.
    static constexpr std::size_t kSpacesPerView = 2;

    // The answer kept for `view` (an index below kViews) and `space_id` at
    // generation `now`, or nothing.
    const std::string* find(std::size_t view, std::optional<std::string_view> space_id,
                            const StoreGeneration& now) const;
    void keep(std::size_t view, std::optional<std::string_view> space_id, const StoreGeneration& at,
              std::string text);
    void clear();

private:
    struct Entry {
        std::optional<std::string> space_id;
        StoreGeneration at;
        std::string text;
    };
    struct Slot {
        std::array<std::optional<Entry>, kSpacesPerView> entries;
        std::size_t next = 0;  // the entry a new space replaces
    };
    std::array<Slot, kViews> slots_;
};

}  // namespace marlinde
