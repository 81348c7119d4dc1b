#pragma once
// Searching the open items (inbox and questions) for every word of a text:
// through the trigram full-text index when it can serve the terms, else by a
// substring match (core/substring_match.hpp). Terms only ever reach SQL as
// bound values.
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
// Each word once, in the order of its first appearance.
std::vector<std::string_view> distinct_search_terms(std::vector<std::string_view> terms);

// What one search may ask: a pasted paragraph or link fits. Within it, the
// worst search over 100k items answers within a second; the substring way's
// word test is linear in the bodies, the index's phrases are bounded below,
// and the statements stay far from SQLite's limits (expression depth 1000).
inline constexpr std::size_t kMaxSearchTerms = 64;
inline constexpr std::size_t kMaxSearchCharacters = 2000;
// Refuses more distinct words, or more characters in them, than that:
// "search query is too long: ...".
Result<void> check_search_terms(const std::vector<std::string_view>& terms);

// The index matches a word as the phrase of its trigrams, at a cost of each
// trigram's occurrences in the bodies for every time the phrases hold it: a
// body of one repeated letter and a word of that letter cost the word's
// length times the body's. Words repeat a trigram only a few times ("banana",
// "1000000"); past this many times the index matches a leading part of each
// word in which no trigram repeats, at the cost of any ordinary word, and
// core/exact_phrase_rank.hpp decides and ranks each row it gives as the whole
// words would.
inline constexpr std::size_t kMaxRepeatedTrigrams = 8;
// How often the trigram most repeated in all terms occurs in them, letter
// case folded.
std::size_t most_repeated_trigram(const std::vector<std::string_view>& terms);
// The longest leading part of `term` in which no trigram occurs twice
// (letter case folded). For a term of 3 or more characters it has 3 or more.
std::string_view leading_phrase(std::string_view term);

// 0 means 50; anything else is capped at 100.
std::int64_t effective_search_limit(std::uint64_t limit);

enum class SearchWay {
    FullText,         // each term as a phrase of the index
    FullTextLeading,  // a leading part of each term as the phrase, each row checked and ranked
    Substring,
};
// The index answers only when it exists and every term has 3 or more
// characters (the trigram size): with the terms' whole phrases while no
// trigram repeats more than kMaxRepeatedTrigrams times in them, else with
// their leading phrases. Terms that are not valid UTF-8 or hold a NUL
// character (which ends the index's match expression, a failure that the
// substring way answers) repeating a trigram go the substring way.
SearchWay choose_search_way(const std::vector<std::string_view>& terms, bool index_exists);

// Each term as one quoted phrase ("" inside), joined by " AND ".
std::string fts_match_expression(const std::vector<std::string_view>& terms);

// At most the effective limit of items, best match first. A space filter
// wins over a space type filter; both may name archived records. A query past
// the limits above is refused before the store is locked.
Result<std::vector<ConsumableItem>> search_items_in_store(LocalStore& store, std::string_view query,
                                                          std::optional<std::string_view> space_id,
                                                          std::optional<std::string_view> space_type_id,
                                                          std::uint64_t limit);

}  // namespace marlinde
