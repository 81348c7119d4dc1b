#pragma once
// Searching the open items (inbox and questions) for every word of a text:
// through the trigram full-text index when it can serve the terms, else by a
// substring match. Terms only ever reach SQL as bound values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

// Maximal runs of characters without the White_Space property, in order.
std::vector<std::string_view> split_search_terms(std::string_view query);
// 0 means 50; anything else is capped at 100.
std::int64_t effective_search_limit(std::uint64_t limit);

enum class SearchWay { FullText, Substring };
// The index answers only when it exists and every term has 3 or more
// characters (the trigram size).
SearchWay choose_search_way(const std::vector<std::string_view>& terms, bool index_exists);

// Each term as one quoted phrase ("" inside), joined by " AND ".
std::string fts_match_expression(const std::vector<std::string_view>& terms);
// "%term%" with %, _ and \ escaped by a backslash.
std::string like_pattern(std::string_view term);

// At most the effective limit of items, best match first. A space filter
// wins over a space type filter; both may name archived records.
Result<std::vector<ConsumableItem>> search_items_in_store(LocalStore& store, std::string_view query,
                                                          std::optional<std::string_view> space_id,
                                                          std::optional<std::string_view> space_type_id,
                                                          std::uint64_t limit);

}  // namespace marlinde
