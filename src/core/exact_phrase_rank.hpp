#pragma once
// The full-text answer for words whose phrase the index cannot match at a
// bounded cost. The trigram index matches a word as the phrase of its
// trigrams, at a cost of each trigram's occurrences for every time the phrase
// holds it, so a word of one repeated letter over bodies of that letter costs
// the word's length times the bodies'. The search then matches a leading part
// of each word in which no trigram repeats, and this function decides and
// ranks each row the index gives for it as the whole phrases would:
//
//   marlinde_exact_rank(items_fts, body, word_1, phrase_1, ..., word_n, phrase_n)
//
// where body is the row's text (i.body of the joined item, the index's
// content, passed so that it is not looked up again) and phrase_k the number
// (from 0) of the match expression's phrase that is a leading part of word k;
// words may share one. NULL when some word's whole phrase does not occur in
// the row; else the rank bm25(items_fts) gives the row for the query of the
// words' whole phrases, from the same counts (rows and tokens of the index,
// tokens of the row, rows holding each word, the word's occurrences in the
// row) in the same arithmetic. A row's text and the words are folded as the
// index's own tokenizer folds them, so what matches is what the index
// matches. Its cost is linear in the text it reads.
#include <string_view>

#include "core/error.hpp"

struct sqlite3;

namespace marlinde {

inline constexpr std::string_view kExactPhraseRankFunctionName = "marlinde_exact_rank";

// Registers the function on the connection; fails where SQLite has no FTS5.
Result<void> register_exact_phrase_rank(sqlite3* db);

}  // namespace marlinde
