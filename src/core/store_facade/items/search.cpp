/*
 * Searches item bodies for rows that hold every word of a query. The query is split at white
 * space, its different words are checked against a size bound, and choose_search_way picks one of
 * three statements: the full-text index ranked by bm25, the index asked for shortened phrases with
 * a rank function testing the whole words, or a substring test without the index. When an indexed
 * search fails, the substring test answers instead. The space check, index lookup and search share
 * one read transaction. Terms are views into the query text, which must outlive them.
 */
#include "core/store_facade/items/search.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/change_transaction.hpp"
#include "core/exact_phrase_rank.hpp"
#include "core/log.hpp"
#include "core/log_targets.hpp"
#include "core/queries.hpp"
#include "core/row_mapping.hpp"
#include "core/search_index.hpp"
#include "core/substring_match.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

constexpr std::size_t kTrigramLength = 3;
constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaximumLimit = 100;

struct Filter {
    enum class Kind { None, Space, SpaceType } kind = Kind::None;
    std::string_view id;
};

Result<Filter> check_filter(DbLock& db, std::optional<std::string_view> space_id,
                            std::optional<std::string_view> space_type_id) {
    // A space wins over a space type: when both are given, the type is neither applied nor looked
    // up.
    if (space_id) {
        if (!TRY(find_space_by_id(db, *space_id))) return Error("space not found");
        return Filter{Filter::Kind::Space, *space_id};
    }
    if (space_type_id) {
        if (!TRY(find_space_type_by_id(db, *space_type_id))) return Error("space type not found");
        return Filter{Filter::Kind::SpaceType, *space_type_id};
    }
    return Filter{};
}

// Must not be asked about Kind::None, which would come out as the space type column; the callers
// test for it first. The name goes into the SQL as text, while the id is bound.
std::string_view filter_column(const Filter& filter) {
    return filter.kind == Filter::Kind::Space ? "i.space_id" : "s.space_type_id";
}

Result<std::vector<ConsumableItem>> full_text_search(DbLock& db, const std::vector<std::string_view>& terms,
                                                     const Filter& filter, std::int64_t limit) {
    std::string sql(ITEM_SELECT_SQL);
    sql +=
        "    join items_fts on items_fts.rowid = i.rowid\n"
        "    where items_fts match ?1\n"
        "      and i.status != 'deleted'\n"
        "      and i.queue_id in ('inbox', 'questions')\n";
    std::vector<sql::Value> params{fts_match_expression(terms)};
    if (filter.kind != Filter::Kind::None) {
        sql += fmt::format("      and {} = ?2\n", filter_column(filter));
        params.emplace_back(std::string(filter.id));
    }
    // bm25() gives smaller numbers to better matches, hence the ascending order; equal ranks put
    // the latest update first.
    sql += "    order by bm25(items_fts) asc, i.updated_at desc\n";
    // The limit is bound last, so it is ?3 after a filter id and ?2 without one. The numbers must
    // match the order in which params is filled.
    sql += filter.kind == Filter::Kind::None ? "    limit ?2" : "    limit ?3";
    params.emplace_back(limit);
    return query_items_with_params(db, sql, params);
}

// The same answer through each term's leading phrase: the index gives the
// rows that hold every leading part (each distinct part once), the rank
// function keeps those that hold every whole term and ranks them as bm25()
// ranks the whole phrases. The statement is the full-text one with the rank
// function in place of bm25(), so the rows reach the sort in the same order
// and ties fall alike.
Result<std::vector<ConsumableItem>> leading_phrase_search(DbLock& db, const std::vector<std::string_view>& terms,
                                                          const Filter& filter, std::int64_t limit) {
    std::vector<std::string_view> phrases;
    std::unordered_map<std::string_view, std::size_t> phrase_numbers;
    // The first slot is held for the match expression, which is known only after the loop has
    // collected the phrases.
    std::vector<sql::Value> params{std::string()};
    std::string rank = fmt::format("{}(items_fts, i.body", kExactPhraseRankFunctionName);
    for (auto term : terms) {
        // Terms that share a leading phrase share its number. For aaaaaa and aaaaab both phrases
        // are aaa, so the index is asked for one phrase and the rank call ends in ?2, ?3, ?4, ?5,
        // with the number 0 in ?3 and ?5.
        auto [at, added] = phrase_numbers.try_emplace(leading_phrase(term), phrases.size());
        if (added) phrases.push_back(at->first);
        params.emplace_back(std::string(term));
        params.emplace_back(static_cast<std::int64_t>(at->second));
        rank += fmt::format(", ?{}, ?{}", params.size() - 1, params.size());
    }
    rank += ")";
    params[0] = fts_match_expression(phrases);
    std::string sql(ITEM_SELECT_SQL);
    sql += fmt::format(
        "    join items_fts on items_fts.rowid = i.rowid\n"
        "    where items_fts match ?1\n"
        "      and {} is not null\n"
        "      and i.status != 'deleted'\n"
        "      and i.queue_id in ('inbox', 'questions')\n",
        rank);
    if (filter.kind != Filter::Kind::None) {
        params.emplace_back(std::string(filter.id));
        sql += fmt::format("      and {} = ?{}\n", filter_column(filter), params.size());
    }
    params.emplace_back(limit);
    sql += fmt::format("    order by {} asc, i.updated_at desc\n    limit ?{}", rank, params.size());
    return query_items_with_params(db, sql, params);
}

Result<std::vector<ConsumableItem>> substring_search(DbLock& db, const std::vector<std::string_view>& terms,
                                                     const Filter& filter, std::int64_t limit) {
    std::string sql(ITEM_SELECT_SQL);
    sql +=
        "    where i.status != 'deleted'\n"
        "      and i.queue_id in ('inbox', 'questions')\n"
        "      and ";
    std::vector<sql::Value> params;
    params.reserve(terms.size() + 1);
    for (std::size_t k = 0; k < terms.size(); ++k) {
        if (k > 0) sql += " and ";
        sql += fmt::format("{}(i.body, ?{})", kContainsFunctionName, k + 1);
        params.emplace_back(std::string(terms[k]));
    }
    if (filter.kind != Filter::Kind::None) {
        sql += fmt::format(" and {} = ?{}", filter_column(filter), terms.size() + 1);
        params.emplace_back(std::string(filter.id));
    }
    sql += fmt::format("\n    order by i.updated_at desc, i.sort_key asc\n    limit {}", limit);
    return query_items_with_params(db, sql, params);
}

}  // namespace

std::vector<std::string_view> split_search_terms(std::string_view query) {
    std::vector<std::string_view> terms;
    const auto* s = reinterpret_cast<const uint8_t*>(query.data());
    const auto length = static_cast<int32_t>(query.size());
    int32_t start = -1;
    for (int32_t i = 0; i < length;) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        bool space = c >= 0 && u_isUWhiteSpace(c);
        // With two spaces between ab and cd, the first space closes the word at bytes 0 to 2, the
        // second finds no open word and adds nothing, and the word begun at byte 4 is pushed after
        // the loop. Ill-formed bytes give a negative code point and count as part of a word.
        if (space && start >= 0) {
            terms.push_back(query.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = -1;
        } else if (!space && start < 0) {
            start = at;
        }
    }
    if (start >= 0) terms.push_back(query.substr(static_cast<std::size_t>(start)));
    return terms;
}

std::int64_t effective_search_limit(std::uint64_t limit) {
    if (limit == 0) return kDefaultLimit;
    // Compared as unsigned before the cast, so a huge value becomes 100 and cannot turn negative;
    // 20 stays 20.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(limit, kMaximumLimit));
}

namespace {

// Calls `visit(trigram, end)` for each trigram of `term`, its three code
// points letter case folded and packed into 63 bits, `end` the byte offset
// where it ends, until `visit` answers false.
template <class Visit>
void visit_trigrams(std::string_view term, Visit visit) {
    const auto* s = reinterpret_cast<const uint8_t*>(term.data());
    const auto length = static_cast<int32_t>(term.size());
    std::uint64_t window = 0;
    std::size_t seen = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // A negative value would set the high bits of the window and spoil its neighbours, so
        // ill-formed bytes become the replacement character.
        if (c < 0) c = 0xfffd;
        c = c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) : u_tolower(c);
        // Each code point fits in 21 bits, so the shift and mask keep the latest three: after a,
        // b, c, d the window holds b, c, d.
        window = (window << 21 | static_cast<std::uint64_t>(c)) & ((std::uint64_t{1} << 63) - 1);
        if (++seen >= kTrigramLength && !visit(window, static_cast<std::size_t>(i))) return;
    }
}

}  // namespace

std::size_t most_repeated_trigram(const std::vector<std::string_view>& terms) {
    // One map serves all terms, so repeats add up across words: aaaa and aaa together count the
    // trigram aaa 2 + 1 = 3 times.
    std::unordered_map<std::uint64_t, std::size_t> counts;
    std::size_t most = 0;
    for (auto term : terms)
        visit_trigrams(term, [&](std::uint64_t trigram, std::size_t) {
            most = std::max(most, ++counts[trigram]);
            return true;
        });
    return most;
}

// Ends the term just before the code point that completes a repeated trigram. In abcabcd the
// trigrams abc, bca and cab are new and the next abc repeats, so the result is abcab. A term under
// three code points never reaches the visitor and comes back whole. A text that holds the term
// also holds this prefix, so looking for the prefix loses no row.
std::string_view leading_phrase(std::string_view term) {
    std::unordered_map<std::uint64_t, std::size_t> counts;
    std::size_t end = term.size();
    visit_trigrams(term, [&](std::uint64_t trigram, std::size_t trigram_end) {
        if (++counts[trigram] > 1) return false;
        end = trigram_end;
        return true;
    });
    return term.substr(0, end);
}

SearchWay choose_search_way(const std::vector<std::string_view>& terms, bool index_exists) {
    if (!index_exists) return SearchWay::Substring;
    bool long_enough = std::all_of(terms.begin(), terms.end(),
                                   [](std::string_view term) { return count_scalar_values(term) >= kTrigramLength; });
    if (!long_enough) return SearchWay::Substring;
    if (most_repeated_trigram(terms) <= kMaxRepeatedTrigrams) return SearchWay::FullText;
    // Only terms past the repeat bound reach this test. Below the bound, a term with broken UTF-8
    // or a zero byte still takes the ordinary full-text way.
    bool plain = std::all_of(terms.begin(), terms.end(), [](std::string_view term) {
        return is_valid_utf8(term) && term.find('\0') == std::string_view::npos;
    });
    return plain ? SearchWay::FullTextLeading : SearchWay::Substring;
}

std::string fts_match_expression(const std::vector<std::string_view>& terms) {
    std::string expression;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        if (k > 0) expression += " AND ";
        // Quotes make each term a phrase, so AND or a star inside it is plain text to FTS5. A
        // quote within the term is doubled, or it would end the phrase early.
        expression += '"';
        for (char c : terms[k]) {
            if (c == '"') expression += '"';
            expression += c;
        }
        expression += '"';
    }
    return expression;
}

std::vector<std::string_view> distinct_search_terms(std::vector<std::string_view> terms) {
    // Keeps the first of equal terms, in query order. Equality is by bytes, so Foo and foo both
    // stay. The views point into the query text and not into the parameter, so they remain valid
    // on return.
    std::vector<std::string_view> distinct;
    std::unordered_set<std::string_view> seen;
    for (auto term : terms)
        if (seen.insert(term).second) distinct.push_back(term);
    return distinct;
}

Result<void> check_search_terms(const std::vector<std::string_view>& terms) {
    std::size_t characters = 0;
    for (auto term : terms) characters += count_scalar_values(term);
    if (terms.size() > kMaxSearchTerms || characters > kMaxSearchCharacters)
        return Error(fmt::format("search query is too long: at most {} different words of {} characters in all",
                                 kMaxSearchTerms, kMaxSearchCharacters));
    return ok();
}

Result<std::vector<ConsumableItem>> search_items_in_store(LocalStore& store, std::string_view query,
                                                          std::optional<std::string_view> space_id,
                                                          std::optional<std::string_view> space_type_id,
                                                          std::uint64_t limit) {
    // Every term counts as typed: a repeated word weighs again in the rank.
    // The bound counts different words, and the substring way, which does
    // not rank, tests each once.
    const auto terms = split_search_terms(query);
    // A blank query ends here, before the space is looked up, so even an unknown space yields an
    // empty list.
    if (terms.empty()) return std::vector<ConsumableItem>();
    const auto distinct = distinct_search_terms(terms);
    TRY(check_search_terms(distinct));
    std::int64_t effective_limit = effective_search_limit(limit);

    auto db = TRY(store.lock());
    return run_read_transaction(db, "item search read", [&]() -> Result<std::vector<ConsumableItem>> {
        Filter filter = TRY(check_filter(db, space_id, space_type_id));

        // The index is looked up only when the terms could use it.
        bool index_exists = false;
        // Asks for the way as if the index existed. If the answer is Substring even then, the
        // lookup is skipped and index_exists stays false, which gives Substring again below.
        if (choose_search_way(terms, true) != SearchWay::Substring)
            index_exists = TRY(context(search_index_exists(db), "check search index"));
        const SearchWay way = choose_search_way(terms, index_exists);
        if (way != SearchWay::Substring) {
            auto found = way == SearchWay::FullText ? full_text_search(db, terms, filter, effective_limit)
                                                    : leading_phrase_search(db, terms, filter, effective_limit);
            // Only an error falls through to the substring search; an empty result is an answer
            // and is returned.
            if (found) return found;
            log_message(LogLevel::Warn, kSearchLogTarget,
                        "FTS search failed; falling back to LIKE search: " + found.error().joined(": "));
        }
        return substring_search(db, distinct, filter, effective_limit);
    });
}

}  // namespace marlinde
