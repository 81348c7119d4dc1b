#include "core/exact_phrase_rank.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>
#include <unicode/utf8.h>

namespace marlinde {
namespace {

// The constants of SQLite's bm25().
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

using Folded = std::vector<char32_t>;

// The code point at `at`, in the UTF-8 that the tokenizer writes for its
// tokens (one to four bytes each, always whole).
char32_t next_code_point(const unsigned char*& at, const unsigned char* end) {
    const unsigned char lead = *at++;
    if (lead < 0x80) return lead;
    const int extra = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra && at < end; ++i) c = (c << 6) | (*at++ & 0x3F);
    return c;
}

// A text as the index folds it, read from its trigrams: the trigram tokenizer
// writes one token at every character that two more follow, so the first
// character of each token, and the rest of the last one, are the whole text
// folded (up to a NUL character, where the tokenizer stops).
struct Folding {
    Folded* out;
    std::array<unsigned char, 32> last{};
    std::size_t last_size = 0;
    bool out_of_memory = false;
};

int collect_token(void* context, int, const char* token, int size, int, int) {
    auto& folding = *static_cast<Folding*>(context);
    if (size <= 0) return SQLITE_OK;
    const auto* at = reinterpret_cast<const unsigned char*>(token);
    const auto* end = at + size;
    try {
        folding.out->push_back(next_code_point(at, end));
    } catch (const std::bad_alloc&) {
        folding.out_of_memory = true;
        return SQLITE_NOMEM;
    }
    folding.last_size = std::min(static_cast<std::size_t>(size), folding.last.size());
    std::memcpy(folding.last.data(), token, folding.last_size);
    return SQLITE_OK;
}

// Folds `text` with the tokenizer of the table behind `fts` into `out`.
int fold_by_tokens(const Fts5ExtensionApi* api, Fts5Context* fts, const char* text, int size, Folded& out) {
    out.clear();
    Folding folding{&out};
    int rc = api->xTokenize(fts, text, size, &folding, collect_token);
    if (folding.out_of_memory) return SQLITE_NOMEM;
    if (rc != SQLITE_OK) return rc;
    if (folding.last_size > 0) {
        const unsigned char* at = folding.last.data();
        const unsigned char* end = at + folding.last_size;
        next_code_point(at, end);
        while (at < end) out.push_back(next_code_point(at, end));
    }
    return SQLITE_OK;
}

// The same folding without a call per character: the tokenizer folds each
// character on its own, so its folding is learned a character at a time (the
// first character of the one token of the character and two blanks) and
// kept. Text that is not valid UTF-8, or holds U+FFFE or U+FFFF (which the
// tokenizer reads as U+FFFD), goes through the tokenizer itself.
class Folder {
public:
    int fold(const Fts5ExtensionApi* api, Fts5Context* fts, const char* text, int size, Folded& out) {
        if (!ascii_learned_) {
            int rc = learn_ascii(api, fts);
            if (rc != SQLITE_OK) return rc;
        }
        // At most a character a byte: written in place, cut to length after.
        out.resize(static_cast<std::size_t>(size));
        char32_t* written = out.data();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
        for (std::int32_t i = 0; i < size;) {
            if (bytes[i] < 0x80) {
                if (bytes[i] == 0) break;  // where the tokenizer stops
                *written++ = ascii_[bytes[i++]];
                continue;
            }
            UChar32 c;
            U8_NEXT(bytes, i, size, c);
            if (c < 0 || c == 0xFFFE || c == 0xFFFF) return fold_by_tokens(api, fts, text, size, out);
            int rc = fold_character(api, fts, static_cast<char32_t>(c), *written++);
            if (rc != SQLITE_OK) return rc;
        }
        const auto length = static_cast<std::size_t>(written - out.data());
        out.resize(length < 3 ? 0 : length);  // no trigram: no token
        return SQLITE_OK;
    }

private:
    // All of ASCII at once, from the tokens of the characters 1 to 127.
    int learn_ascii(const Fts5ExtensionApi* api, Fts5Context* fts) {
        std::array<char, 127> probe{};
        for (std::size_t c = 1; c <= probe.size(); ++c) probe[c - 1] = static_cast<char>(c);
        int rc = fold_by_tokens(api, fts, probe.data(), static_cast<int>(probe.size()), scratch_);
        if (rc != SQLITE_OK) return rc;
        if (scratch_.size() != probe.size()) return SQLITE_MISMATCH;
        for (std::size_t c = 1; c <= probe.size(); ++c) ascii_[c] = scratch_[c - 1];
        ascii_learned_ = true;
        return SQLITE_OK;
    }

    int fold_character(const Fts5ExtensionApi* api, Fts5Context* fts, char32_t c, char32_t& folded) {
        if (auto known = others_.find(c); known != others_.end()) {
            folded = known->second;
            return SQLITE_OK;
        }
        std::array<std::uint8_t, U8_MAX_LENGTH + 2> probe{};
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(probe.data(), length, static_cast<UChar32>(c));
        probe[static_cast<std::size_t>(length++)] = ' ';
        probe[static_cast<std::size_t>(length++)] = ' ';
        int rc = fold_by_tokens(api, fts, reinterpret_cast<const char*>(probe.data()), length, scratch_);
        if (rc != SQLITE_OK) return rc;
        folded = scratch_.empty() ? c : scratch_.front();
        others_.emplace(c, folded);
        return SQLITE_OK;
    }

    bool ascii_learned_ = false;
    std::array<char32_t, 128> ascii_{};
    std::unordered_map<char32_t, char32_t> others_;
    Folded scratch_;
};

// A word with its border table, for counting its occurrences in a text in
// one pass (Knuth-Morris-Pratt), overlapping ones included, as the index
// counts a phrase's positions.
struct Word {
    Folded text;
    std::vector<std::uint32_t> border;  // border[k]: the longest proper border of text[0..k]

    void prepare() {
        border.assign(text.size(), 0);
        std::uint32_t k = 0;
        for (std::size_t i = 1; i < text.size(); ++i) {
            while (k > 0 && text[i] != text[k]) k = border[k - 1];
            if (text[i] == text[k]) ++k;
            border[i] = k;
        }
    }

    // Occurrences in `in`; stops at the first when `first_only`. On plain
    // pointers: the loop runs once per character of every row looked at.
    std::size_t count_in(const Folded& in, bool first_only) const {
        const std::size_t length = text.size();
        if (length == 0 || in.size() < length) return 0;
        const char32_t* word = text.data();
        const std::uint32_t* borders = border.data();
        std::size_t found = 0;
        std::size_t k = 0;
        for (const char32_t *at = in.data(), *end = at + in.size(); at != end; ++at) {
            const char32_t c = *at;
            while (k > 0 && word[k] != c) k = borders[k - 1];
            if (word[k] == c) ++k;
            if (k == length) {
                ++found;
                if (first_only) return found;
                k = borders[k - 1];
            }
        }
        return found;
    }
};

// What one query computes once: its words, and the parts of the rank that
// hold for every row.
struct Query {
    Folder folder;
    std::vector<Word> words;
    std::size_t longest = 0;  // characters of the longest word
    std::vector<double> idf;
    double average_length = 0;

    Folded row_text;                // the current row's, reused
    std::vector<double> frequency;  // the current row's, reused
    sqlite3_int64 rowid = 0;
    bool answered = false;  // a row is asked twice: in the where clause and in the order
    bool matches = false;
    double rank = 0;
};

void delete_query(void* query) { delete static_cast<Query*>(query); }

// Counts, over the rows that hold a phrase, those that hold each of the
// words whose leading part that phrase is.
struct HitCount {
    Query* query;
    const std::vector<std::size_t>* words;
    std::size_t shortest;  // characters of the shortest of them
    bool whole;            // the phrase is each of them whole: every row it gives holds them
    std::vector<sqlite3_int64>* hits;
};

int count_hits(const Fts5ExtensionApi* api, Fts5Context* fts, void* context) {
    auto& count = *static_cast<HitCount*>(context);
    if (count.whole) {
        for (std::size_t word : *count.words) ++(*count.hits)[word];
        return SQLITE_OK;
    }
    // A row of fewer characters than every word (its tokens and two) holds
    // none of them; its size is known without reading its text.
    int tokens = 0;
    int rc = api->xColumnSize(fts, 0, &tokens);
    if (rc != SQLITE_OK) return rc;
    if (static_cast<std::size_t>(tokens) + 2 < count.shortest) return SQLITE_OK;
    const char* text = nullptr;
    int size = 0;
    rc = api->xColumnText(fts, 0, &text, &size);
    if (rc == SQLITE_OK) rc = count.query->folder.fold(api, fts, text, size, count.query->row_text);
    if (rc != SQLITE_OK) return rc;
    for (std::size_t word : *count.words)
        if (count.query->words[word].count_in(count.query->row_text, true) > 0) ++(*count.hits)[word];
    return SQLITE_OK;
}

// The words and the rank's parts of the rows: bm25's inverse document
// frequency of each word and the average row length. `values` are pairs of
// a word and the number of its phrase.
int prepare_query(const Fts5ExtensionApi* api, Fts5Context* fts, int count, sqlite3_value** values, Query& query) {
    if (count % 2 != 0) return SQLITE_MISUSE;
    const int phrases = api->xPhraseCount(fts);
    query.words.resize(static_cast<std::size_t>(count / 2));
    // The words of each phrase share one pass over the rows that hold it.
    std::map<int, std::vector<std::size_t>> by_phrase;
    for (std::size_t k = 0; k < query.words.size(); ++k) {
        Word& word = query.words[k];
        sqlite3_value* text_value = values[2 * k];
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(text_value));
        if (!text && sqlite3_value_type(text_value) != SQLITE_NULL) return SQLITE_NOMEM;
        int rc = query.folder.fold(api, fts, text ? text : "", sqlite3_value_bytes(text_value), word.text);
        if (rc != SQLITE_OK) return rc;
        word.prepare();
        const sqlite3_int64 phrase = sqlite3_value_int64(values[2 * k + 1]);
        if (sqlite3_value_type(values[2 * k + 1]) != SQLITE_INTEGER || phrase < 0 || phrase >= phrases)
            return SQLITE_MISUSE;
        // A leading part: its tokens are the word's first ones, each one
        // character past two.
        const int phrase_tokens = api->xPhraseSize(fts, static_cast<int>(phrase));
        if (phrase_tokens <= 0 || static_cast<std::size_t>(phrase_tokens) + 2 > word.text.size()) return SQLITE_MISUSE;
        by_phrase[static_cast<int>(phrase)].push_back(k);
        query.longest = std::max(query.longest, word.text.size());
    }

    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return rc;
    query.average_length = static_cast<double>(tokens) / static_cast<double>(rows);

    std::vector<sqlite3_int64> hits(query.words.size(), 0);
    for (const auto& [phrase, words] : by_phrase) {
        const auto phrase_characters = static_cast<std::size_t>(api->xPhraseSize(fts, phrase)) + 2;
        std::size_t shortest = SIZE_MAX;
        bool whole = true;
        for (std::size_t word : words) {
            shortest = std::min(shortest, query.words[word].text.size());
            whole = whole && query.words[word].text.size() == phrase_characters;
        }
        HitCount counting{&query, &words, shortest, whole, &hits};
        rc = api->xQueryPhrase(fts, phrase, &counting, count_hits);
        if (rc != SQLITE_OK) return rc;
    }
    query.idf.resize(query.words.size());
    for (std::size_t k = 0; k < query.words.size(); ++k) {
        const sqlite3_int64 n_hit = hits[k];
        // As bm25() has it: a phrase in more than half the rows weighs almost nothing.
        double idf = std::log((rows - n_hit + 0.5) / (n_hit + 0.5));
        if (idf <= 0.0) idf = 1e-6;
        query.idf[k] = idf;
    }
    return SQLITE_OK;
}

// Whether the current row holds every word, and its rank then.
int rank_row(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_value* body, Query& query) {
    query.matches = false;
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(body));
    if (!text) return sqlite3_value_type(body) == SQLITE_NULL ? SQLITE_OK : SQLITE_NOMEM;
    const int size = sqlite3_value_bytes(body);
    // Fewer bytes than characters in a word: it cannot be there.
    if (static_cast<std::size_t>(size) < query.longest) return SQLITE_OK;
    int rc = query.folder.fold(api, fts, text, size, query.row_text);
    if (rc != SQLITE_OK) return rc;
    std::vector<double>& frequency = query.frequency;
    frequency.assign(query.words.size(), 0.0);
    query.matches = true;
    for (std::size_t k = 0; k < query.words.size() && query.matches; ++k) {
        frequency[k] = static_cast<double>(query.words[k].count_in(query.row_text, false));
        query.matches = frequency[k] > 0;
    }
    if (!query.matches) return SQLITE_OK;
    int row_tokens = 0;
    rc = api->xColumnSize(fts, -1, &row_tokens);
    if (rc != SQLITE_OK) return rc;
    // bm25()'s sum, term by term in the same order of operations, so the
    // same counts give the same double.
    const double length = static_cast<double>(row_tokens);
    double score = 0.0;
    for (std::size_t k = 0; k < query.words.size(); ++k) {
        score += query.idf[k] *
                 ((frequency[k] * (kK1 + 1.0)) / (frequency[k] + kK1 * (1 - kB + kB * length / query.average_length)));
    }
    query.rank = -1.0 * score;
    return SQLITE_OK;
}

void exact_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                sqlite3_value** values) {
    try {
        if (count < 1) return sqlite3_result_error(context, "marlinde_exact_rank: the row's text comes first", -1);
        auto* query = static_cast<Query*>(api->xGetAuxdata(fts, 0));
        if (!query) {
            auto made = std::make_unique<Query>();
            int rc = prepare_query(api, fts, count - 1, values + 1, *made);
            if (rc == SQLITE_MISUSE)
                return sqlite3_result_error(
                    context, "marlinde_exact_rank: each word must name a phrase that is a leading part of it", -1);
            if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
            query = made.get();
            rc = api->xSetAuxdata(fts, made.release(), delete_query);
            if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
        }
        const sqlite3_int64 rowid = api->xRowid(fts);
        if (!query->answered || query->rowid != rowid) {
            query->answered = false;
            int rc = rank_row(api, fts, values[0], *query);
            if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
            query->rowid = rowid;
            query->answered = true;
        }
        if (query->matches)
            sqlite3_result_double(context, query->rank);
        else
            sqlite3_result_null(context);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

fts5_api* fts5_api_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return api;
}

}  // namespace

Result<void> register_exact_phrase_rank(sqlite3* db) {
    const std::string name(kExactPhraseRankFunctionName);
    fts5_api* api = fts5_api_of(db);
    if (!api || api->iVersion < 2) return Error("register " + name, Error("SQLite has no FTS5"));
    if (api->xCreateFunction(api, name.c_str(), nullptr, exact_rank, nullptr) != SQLITE_OK)
        return Error("register " + name, Error(sqlite3_errmsg(db)));
    return ok();
}

}  // namespace marlinde
