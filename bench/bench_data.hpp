#pragma once
// Benchmark stores: items with realistic bodies (some CJK), spread over
// spaces, with stars, a trash, attachments and two 1000-item queues to reorder.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace marlinde::bench {

// The words the bodies are made of (besides a few in Chinese and Japanese).
inline constexpr std::array<std::string_view, 64> kBodyWords = {
    "the",         "and",      "call",   "email",   "draft",   "budget",   "send",    "check",    "idea",     "later",
    "buy",         "fix",      "bug",    "update",  "plan",    "trip",     "book",    "flight",   "hotel",    "read",
    "article",     "about",    "design", "team",    "weekly",  "sync",     "client",  "invoice",  "pay",      "rent",
    "water",       "plants",   "garden", "recipe",  "dinner",  "friday",   "monday",  "deadline", "slides",   "talk",
    "conference",  "paper",    "write",  "chapter", "outline", "research", "library", "renew",    "passport", "doctor",
    "appointment", "gym",      "run",    "morning", "coffee",  "beans",    "order",   "printer",  "ink",      "backup",
    "laptop",      "password", "reset",  "follow"};

inline constexpr std::string_view kReorderSpaceId = "space_bench_reorder";
inline constexpr std::size_t kReorderQueueSize = 1000;

// Planted words, so each search scenario has a known selectivity.
inline constexpr std::string_view kRareTerm = "zephyrine";  // in 5 items
inline constexpr std::string_view kCommonTerm = "meeting";  // in about a fifth of the items
inline constexpr std::string_view kThreeTerms = "project review notes";
inline constexpr std::string_view kTwoCharacterTerm = "ok";
inline constexpr std::string_view kWildcardTerm = "%_";  // in about 1 item in 200

// Creates `path` (opened and closed through the store, so fully migrated)
// holding `item_count` items.
void generate_store(const std::filesystem::path& path, std::size_t item_count);

// Creates `path` holding `item_count` inbox items whose bodies are `letter`
// repeated, 100 to 399 times: the bodies on which a search for a word of that
// letter costs a trigram index the most (every position of every body holds
// the same trigram).
inline constexpr std::size_t kLetterBodyMinimum = 100;
void generate_letter_store(const std::filesystem::path& path, std::size_t item_count, char letter);

// Removes a database file with its -wal, -shm and -journal files.
void remove_database(const std::filesystem::path& path);

// Copies a database file over `to` and writes the copy out to the disk: a
// profile in use has been on disk a while, and the first fsync of a timed run
// (every commit and close makes one) would otherwise wait for the whole fresh
// copy, a cost that grows with the file and belongs to the benchmark.
void copy_database(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace marlinde::bench
