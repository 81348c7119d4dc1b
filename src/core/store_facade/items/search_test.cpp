#include "core/store_facade/items/search.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <tuple>

#include "core/testing/log_capture.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;

TEST(SearchTerms, SplitOnUnicodeWhiteSpace) {
    struct Case {
        std::string query;
        std::vector<std::string_view> expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\r\n\u00a0\u3000\u2028", {}},
        {"one", {"one"}},
        {"  one  two ", {"one", "two"}},
        {"a\u00a0b\u3000c\u2003d\u0085e", {"a", "b", "c", "d", "e"}},
        {"dup dup", {"dup", "dup"}},
        {"\u6771\u4eac\u90fd\u5e81", {"\u6771\u4eac\u90fd\u5e81"}},
        {"zero\u200bwidth", {"zero\u200bwidth"}},  // U+200B is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(split_search_terms(c.query), c.expected) << c.query;
}

TEST(SearchTerms, RepeatedWordsCountOnceAndLongQueriesAreRefused) {
    EXPECT_EQ(distinct_search_terms({"milk", "eggs", "milk", "Milk"}),
              (std::vector<std::string_view>{"milk", "eggs", "Milk"}));
    const std::string refused = "search query is too long: at most 64 different words of 2000 characters in all";
    auto words = [](int count, int length) {
        std::string query;
        for (int i = 0; i < count; ++i) query += fmt::format("{}{:0{}} ", i % 2 ? "w" : "W", i, length - 1);
        return query;
    };
    struct Case {
        std::string query;
        bool accepted;
    };
    std::vector<Case> cases = {
        {std::string(2000, 'a'), true},
        {std::string(2001, 'a'), false},
        {words(64, 3), true},
        {words(65, 3), false},
        {words(63, 31) + std::string(47, 'x'), true},  // 2,000 characters in 64 words
        {words(63, 31) + std::string(48, 'x'), false},
        {words(10, 7), true},                        // a typed sentence
        {std::string(70, 't') + " and more", true},  // a pasted title
        {std::string(3000, 'a'), false},
        {std::string(100000, 'a'), false},
        {std::string(5000, ' ') + "x", true},  // white space is not counted
    };
    std::string repeated;  // one word a thousand times counts once
    for (int i = 0; i < 1000; ++i) repeated += "milk ";
    cases.push_back({repeated, true});
    std::string wide;  // characters, not bytes, are counted
    for (int i = 0; i < 2000; ++i) wide += "\u4f1a";
    cases.push_back({wide, true});
    cases.push_back({wide + "\u4f1a", false});
    for (const auto& c : cases) {
        auto checked = check_search_terms(distinct_search_terms(split_search_terms(c.query)));
        EXPECT_EQ(bool(checked), c.accepted) << c.query.size();
        if (!checked) {
            EXPECT_EQ(checked.error().message(), refused);
        }
    }
}

TEST(SearchTerms, MostRepeatedTrigramFoldsLetterCase) {
    struct Case {
        std::vector<std::string_view> terms;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {{"ab"}, 0},
        {{"abc"}, 1},
        {{"banana"}, 2},
        {{"Mississippi"}, 2},
        {{"aaaaaaaaaa"}, 8},
        {{"AaAaAaAaAaA"}, 9},
        {{"aaaa", "AAAAA"}, 5},  // counted across the words
        {{"1000000"}, 4},
        {{"\u00c4\u00e4\u00c4\u00e4\u00c4"}, 3},  // Unicode letter case folds too
        {{"hahahahahahahaha"}, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(most_repeated_trigram(c.terms), c.expected) << c.terms.front();
}

TEST(SearchTerms, EffectiveLimit) {
    const std::vector<std::pair<std::uint64_t, std::int64_t>> cases = {
        {0, 50}, {1, 1}, {7, 7}, {100, 100}, {101, 100}, {1000, 100}, {UINT64_MAX, 100}};
    for (const auto& [limit, expected] : cases) EXPECT_EQ(effective_search_limit(limit), expected) << limit;
}

TEST(SearchTerms, TheIndexServesOnlyTermsOfThreeCharactersOrMore) {
    struct Case {
        std::vector<std::string_view> terms;
        bool index;
        SearchWay expected;
    };
    const std::vector<Case> cases = {
        {{"abc"}, true, SearchWay::FullText},
        {{"abc", "defg"}, true, SearchWay::FullText},
        {{"abc"}, false, SearchWay::Substring},
        {{"abc", "de"}, true, SearchWay::Substring},
        {{"\u6771\u4eac\u90fd"}, true, SearchWay::FullText},     // 3 characters, 9 bytes
        {{"\U0001F600\U0001F600"}, true, SearchWay::Substring},  // 2 characters, 8 bytes
        {{"a\U0001F600"}, true, SearchWay::Substring},
        {{"%_\\"}, true, SearchWay::FullText},
        {{"aaaaaaaaaa"}, true, SearchWay::FullText},                // "aaa" 8 times
        {{"aaaaaaaaaaa"}, true, SearchWay::FullTextLeading},        // 9 times
        {{"aaaaaa", "aaaaaaa"}, true, SearchWay::FullTextLeading},  // 4 and 5 times
        {{"aaaaaaaaaaa"}, false, SearchWay::Substring},
        {{"aaaaaaaaaaa", "de"}, true, SearchWay::Substring},
        // A NUL ends the index's match expression, which fails; ill-formed
        // text is not folded alike. The substring way answers both.
        {{std::string_view("aaaaaaaaaaa\0b", 13)}, true, SearchWay::Substring},
        {{"aaaaaaaaaaa\xff"}, true, SearchWay::Substring},
        {{std::string_view("abc\0", 4)}, true, SearchWay::FullText},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_search_way(c.terms, c.index), c.expected) << c.terms.front();
}

TEST(SearchTerms, TheLeadingPhraseRepeatsNoTrigram) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ab", "ab"},
        {"abc", "abc"},
        {"banana", "banan"},  // "ana" once
        {"aaaaaaaaaaaaaaaaaaaa", "aaa"},
        {"AaAaAaAaAaAaAa", "AaA"},   // letter case folded
        {"x0000000000000", "x000"},  // the part before counts in
        {"m\u00fcller0000000", "m\u00fcller000"},
        {"\u00d6\u00f6\u00d6\u00f6\u00d6", "\u00d6\u00f6\u00d6"},  // characters of 2 bytes, case folded
    };
    for (const auto& [term, phrase] : cases) {
        EXPECT_EQ(leading_phrase(term), phrase) << term;
        EXPECT_LE(most_repeated_trigram({leading_phrase(term)}), 1u) << term;
    }
}

TEST(SearchTerms, TermsAreQuotedNeverSpliced) {
    EXPECT_EQ(fts_match_expression({"plain"}), R"("plain")");
    EXPECT_EQ(fts_match_expression({"a\"b", "OR", "c*"}), R"("a""b" AND "OR" AND "c*")");
    EXPECT_EQ(fts_match_expression({"\"\""}), R"("""""")");
}

class SearchTest : public StoreTest {
protected:
    // An open item with a fixed update time, so orders are known.
    void add(const std::string& id, const std::string& body, const std::string& updated_at = "t1",
             const std::string& space = "space_general", const std::string& queue = "inbox",
             const std::string& status = "inbox") {
        exec(
            fmt::format("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, "
                        "source, created_at, updated_at) values ('{0}', '{1}', 'plain', '{5}', 'plain', '{4}', '{3}', "
                        "'{0}', 'test', 't0', '{2}')",
                        id, body, updated_at, space, queue, status));
    }
    std::vector<std::string> search(std::string_view query, std::optional<std::string_view> space = std::nullopt,
                                    std::optional<std::string_view> type = std::nullopt, std::uint64_t limit = 0) {
        auto found = search_items_in_store(store(), query, space, type, limit);
        EXPECT_TRUE(found) << query << ": " << found.error().joined();
        std::vector<std::string> ids;
        if (found)
            for (const auto& item : *found) ids.push_back(item.id);
        return ids;
    }
    void drop_index() {
        exec("drop trigger items_fts_ai; drop trigger items_fts_ad; drop trigger items_fts_au; drop table items_fts");
    }
};

TEST_F(SearchTest, EveryTermMustMatchOnEitherWay) {
    add("a", "Buy fresh apples at the market");
    add("b", "apples and pears");
    add("c", "market day");
    testing::LogCapture log;
    EXPECT_EQ(search("apples market"), (std::vector<std::string>{"a"}));  // full text
    EXPECT_EQ(search("apples at"), (std::vector<std::string>{"a"}));      // "at" is short: substring
    drop_index();
    EXPECT_EQ(search("apples market"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(log.at(LogLevel::Warn).empty());
}

TEST_F(SearchTest, TheIndexFoldsUnicodeCaseTheSubstringWayOnlyAscii) {
    add("de", "\u00c4PFEL und BIRNEN");  // ÄPFEL
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"\u00e4pfel", {"de"}},     // full text: Ä folds to ä
        {"birnen", {"de"}},         // full text
        {"\u00e4pfel un", {}},      // substring way: LIKE folds ASCII only
        {"\u00c4PFEL un", {"de"}},  // substring, same case
        {"birnen un", {"de"}},      // substring: ASCII folds
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.query;
}

TEST_F(SearchTest, WildcardsAndQuotesMatchLiterally) {
    add("pct", "it is 100% done");
    add("num", "it is 1000 done");
    add("und", "snake_case name");
    add("uxd", "snakeXcase name");
    add("bsl", "path C:\\temp here");
    add("quo", "she said \"hello\" twice");
    testing::LogCapture log;
    EXPECT_EQ(search("0%"), (std::vector<std::string>{"pct"}));         // substring
    EXPECT_EQ(search("e_c"), (std::vector<std::string>{"und"}));        // full text
    EXPECT_EQ(search("\"hello\""), (std::vector<std::string>{"quo"}));  // full text, quote kept
    EXPECT_EQ(search("\" OR"), (std::vector<std::string>{}));           // substring
    drop_index();
    EXPECT_EQ(search("e_c"), (std::vector<std::string>{"und"}));
    EXPECT_EQ(search("100%"), (std::vector<std::string>{"pct"}));
    EXPECT_EQ(search(":\\t"), (std::vector<std::string>{"bsl"}));
    EXPECT_EQ(search("%"), (std::vector<std::string>{"pct"}));
    EXPECT_TRUE(log.at(LogLevel::Warn).empty());
}

TEST_F(SearchTest, OnlyOpenItemsOfTheTwoQueuesAreFound) {
    add("open", "needle one");
    add("question", "needle two", "t1", "space_general", "questions");
    add("deleted", "needle three", "t1", "space_general", "inbox", "deleted");
    add("elsewhere", "needle four", "t1", "space_general", "someday");
    for (std::string query : {"needle", "needle e"}) {
        auto ids = search(query);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<std::string>{"open", "question"})) << query;
    }
}

TEST_F(SearchTest, OrdersByRankOrByUpdateTime) {
    add("weak", "needle in a long haystack of many many words around it", "t3");
    add("strong", "needle needle", "t1");
    add("tie_old", "needle needle", "t0");
    // Full text: best rank first, equal rank newest first.
    EXPECT_EQ(search("needle"), (std::vector<std::string>{"strong", "tie_old", "weak"}));
    // Substring: newest first, equal times by sort key.
    add("same_b", "needle b", "t5");
    add("same_a", "needle a", "t5");
    EXPECT_EQ(search("needle ne"), (std::vector<std::string>{"same_a", "same_b", "weak", "strong", "tie_old"}));
}

TEST_F(SearchTest, FiltersBySpaceOrBySpaceType) {
    insert_space("space_trip", "Trip", "archived", "space_type_travel");
    add("general", "needle general");
    add("trip", "needle trip", "t1", "space_trip");
    EXPECT_EQ(search("needle", "space_trip"), (std::vector<std::string>{"trip"}));
    EXPECT_EQ(search("needle", std::nullopt, "space_type_travel"), (std::vector<std::string>{"trip"}));
    EXPECT_EQ(search("needle ne", std::nullopt, "space_type_travel"), (std::vector<std::string>{"trip"}));
    // The space wins; the type is then not even looked up.
    EXPECT_EQ(search("needle", "space_general", "space_type_missing"), (std::vector<std::string>{"general"}));
    exec("update space_types set status = 'archived' where id = 'space_type_travel'");
    EXPECT_EQ(search("needle ne", std::nullopt, "space_type_travel"), (std::vector<std::string>{"trip"}));

    auto no_space = search_items_in_store(store(), "needle", "space_missing", std::nullopt, 0);
    ASSERT_FALSE(no_space);
    EXPECT_EQ(no_space.error().message(), "space not found");
    auto no_type = search_items_in_store(store(), "needle", std::nullopt, "space_type_missing", 0);
    ASSERT_FALSE(no_type);
    EXPECT_EQ(no_type.error().message(), "space type not found");
    // Nothing to search for: no lookup at all.
    EXPECT_TRUE(search(" \u3000\t", "space_missing").empty());
}

// Ordinary queries (a typed sentence, a pasted title, a long link, a number
// with many zeros, repeated words) find what the index's own statement finds,
// in its order: the bound and the checks change nothing for them.
TEST_F(SearchTest, OrdinaryQueriesFindWhatTheIndexFinds) {
    const std::vector<std::string> bodies = {
        "Meeting notes: plan the quarterly budget review with the finance team next week",
        "Budget review moved to next week; the finance team asked for the plan first",
        "The quarterly plan: budget, hiring, review of the roadmap and the finance numbers",
        "Read https://example.com/articles/2026/01/how-to-plan-a-quarterly-budget-review-that-works later",
        "Invoice 1000000 paid; invoice 10000000 still open",
        "Notes on planning: review, review, review",
        "Unrelated shopping list: milk, eggs, bread",
        "buy buy buy milk",
        "milk milk milk buy",
    };
    exec("begin");
    for (std::size_t i = 0; i < bodies.size(); ++i) add(fmt::format("item{}", i), bodies[i], fmt::format("t{}", i % 3));
    exec("commit");
    auto oracle = [&](const std::string& match) {
        std::vector<std::string> ids;
        for (auto& row : probe().rows(
                 "select i.id from items i join spaces s on s.id = i.space_id join items_fts on items_fts.rowid = "
                 "i.rowid where items_fts match '" +
                 match +
                 "' and i.status != 'deleted' and i.queue_id in "
                 "('inbox', 'questions') order by bm25(items_fts) asc, i.updated_at desc limit 50"))
            ids.push_back(row[0]);
        return ids;
    };
    struct Case {
        std::string query;
        std::string match;  // the phrases of every word, repeats included
    };
    const std::vector<Case> cases = {
        {"plan the quarterly budget review with the finance team next",
         R"("plan" AND "the" AND "quarterly" AND "budget" AND "review" AND "with" AND "the" AND "finance" AND )"
         R"("team" AND "next")"},
        {"Read https://example.com/articles/2026/01/how-to-plan-a-quarterly-budget-review-that-works later",
         R"("Read" AND "https://example.com/articles/2026/01/how-to-plan-a-quarterly-budget-review-that-works" )"
         R"(AND "later")"},
        {"review review review", R"("review" AND "review" AND "review")"},
        {"milk milk buy", R"("milk" AND "milk" AND "buy")"},
        {"buy milk buy buy", R"("buy" AND "milk" AND "buy" AND "buy")"},
        {"1000000", R"("1000000")"},
        {"10000000 invoice", R"("10000000" AND "invoice")"},
        {"budget", R"("budget")"},
    };
    for (const auto& c : cases) {
        auto expected = oracle(c.match);
        ASSERT_FALSE(expected.empty()) << c.query;
        EXPECT_EQ(search(c.query), expected) << c.query;
    }
}

// Words that repeat a trigram past the bound find exactly what the index's
// own statement with their whole phrases finds, in its order: Unicode letter
// case folded as the index folds it, best rank first. Next to them, the same
// words of up to the bound, which the index serves whole.
TEST_F(SearchTest, RepeatedTrigramsFindWhatTheIndexFindsInItsOrder) {
    insert_space("space_desk", "Desk");
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> items = {
        {"ticket", "MÜLLER 0000000000000 ticket", "t1", "space_general"},
        {"lower", "müller 0000000000000", "t2", "space_general"},
        {"short_run", "Müller 000000000000 is one zero short", "t3", "space_general"},
        {"no_name", "0000000000000 without the name", "t4", "space_desk"},
        {"umlauts", "\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6", "t1", "space_desk"},
        {"umlauts_long",
         "\u00d6\u00f6\u00d6\u00f6\u00d6\u00f6\u00d6\u00f6\u00d6\u00f6\u00d6\u00f6\u00d6\u00f6 and more words "
         "to make it longer than the others around it",
         "t5", "space_general"},
        {"umlauts_twice",
         "\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6 \u00f6\u00f6\u00f6\u00f6\u00f6\u00f6"
         "\u00f6\u00f6\u00f6\u00f6\u00f6\u00f6",
         "t0", "space_general"},
        {"letters", std::string(40, 'a'), "t2", "space_general"},
        {"letters_tied", std::string(40, 'a'), "t3", "space_general"},
        {"letters_mixed", std::string(12, 'A') + " " + std::string(25, 'a'), "t1", "space_desk"},
        {"letters_short", std::string(11, 'a'), "t6", "space_general"},
    };
    exec("begin");
    for (const auto& [id, body, updated, space] : items) add(id, body, updated, space);
    // Rows of the index outside the two queues count in its ranks too.
    add("trashed", "müller 0000000000000 " + std::string(30, 'a'), "t9", "space_general", "inbox", "deleted");
    add("someday", std::string(30, 'a'), "t9", "space_general", "someday");
    exec("commit");

    // The index's statement with the whole phrases, on another connection.
    auto index_answer = [&](const std::vector<std::string_view>& terms, std::optional<std::string> space,
                            std::int64_t limit) {
        std::string expression = fts_match_expression(terms);
        std::string quoted;
        for (char c : expression) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        std::vector<std::string> ids;
        for (auto& row : probe().rows(fmt::format(
                 "select i.id from items i join spaces s on s.id = i.space_id join items_fts on items_fts.rowid = "
                 "i.rowid where items_fts match '{}' and i.status != 'deleted' and i.queue_id in "
                 "('inbox', 'questions'){} order by bm25(items_fts) asc, i.updated_at desc limit {}",
                 quoted, space ? " and i.space_id = '" + *space + "'" : "", limit)))
            ids.push_back(row[0]);
        return ids;
    };
    struct Case {
        std::string query;
        std::optional<std::string> space;
        std::uint64_t limit;
    };
    const std::string zeros = "0000000000000";
    const std::string umlauts_upper =
        "\u00d6\u00d6\u00d6\u00d6\u00d6\u00d6\u00d6\u00d6\u00d6\u00d6\u00d6\u00d6";  // ÖÖÖÖÖÖÖÖÖÖÖÖ
    const std::vector<Case> cases = {
        {"m\u00fcller " + zeros, std::nullopt, 0},
        {"M\u00dcLLER " + zeros + " ticket", std::nullopt, 0},
        {umlauts_upper, std::nullopt, 0},
        {"\u00d6\u00d6\u00d6", std::nullopt, 0},
        {umlauts_upper + " " + umlauts_upper.substr(0, 12), std::nullopt, 0},
        {std::string(11, 'a'), std::nullopt, 0},
        {std::string(25, 'A'), std::nullopt, 0},
        {std::string(11, 'a'), "space_desk", 0},
        {std::string(11, 'a'), std::nullopt, 2},
        {std::string(11, 'a') + " " + std::string(12, 'a') + " " + std::string(30, 'a'), std::nullopt, 0},
        {std::string(12, 'a') + " " + std::string(12, 'a') + " " + zeros, std::nullopt, 0},
        {zeros + " without", std::nullopt, 0},
        {std::string(10, 'a'), std::nullopt, 0},  // whole phrases, for comparison
        {std::string(41, 'a'), std::nullopt, 0},  // longer than every body
    };
    testing::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto terms = split_search_terms(c.query);
        const auto expected = index_answer(terms, c.space, effective_search_limit(c.limit));
        EXPECT_EQ(search(c.query, c.space, std::nullopt, c.limit), expected);
    }
    // The cases from the substring way's days, by name.
    EXPECT_EQ(search("m\u00fcller " + zeros), (std::vector<std::string>{"lower", "ticket"}));
    auto found = search(umlauts_upper);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"umlauts", "umlauts_long", "umlauts_twice"}));
    EXPECT_TRUE(log.at(LogLevel::Warn).empty());
}

// The rank function next to bm25() on the same rows of the same whole
// phrases: the same double to the last bit, for words with and without
// repeated trigrams, overlapping occurrences and several words to a phrase.
TEST_F(SearchTest, TheExactRankIsBm25ToTheLastBit) {
    const std::vector<std::string> bodies = {
        "aaaaaaa",
        "aaaa aaaa aaaa",
        "AaAaAaAaAaAa and text",
        "banana bandana banana",
        "Bananas are not bananas",
        "zzz",
        "\u00c4\u00e4\u00c4\u00e4 \u00e4\u00e4\u00e4\u00e4",
        std::string(300, 'a') + " long",
        "ban ana nan",
    };
    exec("begin");
    for (std::size_t i = 0; i < bodies.size(); ++i) add(fmt::format("item{}", i), bodies[i]);
    exec("commit");
    struct Case {
        std::vector<std::string> words;
        std::vector<int> phrases;  // the phrase of each word in the expression of `phrase_texts`
        std::vector<std::string> phrase_texts;
    };
    const std::vector<Case> cases = {
        {{"aaa"}, {0}, {"aaa"}},
        {{"aaaa"}, {0}, {"aaaa"}},
        {{"AAAA"}, {0}, {"aaa"}},
        {{"banana"}, {0}, {"banana"}},
        {{"banana", "ana"}, {0, 1}, {"banana", "ana"}},
        {{"banana", "bananas"}, {0, 0}, {"banan"}},
        {{"\u00e4\u00e4\u00e4"}, {0}, {"\u00c4\u00c4\u00c4"}},
        {{std::string(20, 'a')}, {0}, {std::string(10, 'a')}},
        {{"aaaa", std::string(5, 'A'), "aaaaaa"}, {0, 0, 1}, {"aaaa", "aaaaa"}},
    };
    auto db = store().lock();
    ASSERT_TRUE(db);
    sqlite3* raw = (**db).raw();
    // Each matching row's id and the rank the statement gives it; words bound from ?2.
    auto ranks = [&](const std::string& rank, const std::vector<std::string_view>& phrases,
                     const std::vector<std::string>& words) {
        std::map<std::string, double> out;
        const std::string sql = fmt::format(
            "select i.id, {0} from items i join items_fts on items_fts.rowid = i.rowid "
            "where items_fts match ?1 and {0} is not null",
            rank);
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        const std::string expression = fts_match_expression(phrases);
        sqlite3_bind_text(stmt, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        for (std::size_t k = 0; k < words.size(); ++k)
            sqlite3_bind_text(stmt, static_cast<int>(k + 2), words[k].c_str(), -1, SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] = sqlite3_column_double(stmt, 1);
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(raw);
        sqlite3_finalize(stmt);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        std::string exact = "marlinde_exact_rank(items_fts, i.body";
        for (std::size_t k = 0; k < c.words.size(); ++k) exact += fmt::format(", ?{}, {}", k + 2, c.phrases[k]);
        exact += ")";
        const auto expected = ranks("bm25(items_fts)", {c.words.begin(), c.words.end()}, {});
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ranks(exact, {c.phrase_texts.begin(), c.phrase_texts.end()}, c.words), expected);
    }
}

// Peak memory of this process so far, in kilobytes.
long peak_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Processor time the calling thread has used: unlike the time on the clock,
// it does not grow while other work on a loaded machine has the processor.
std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Bodies of 130 KB of one letter and of 1 MB of it ending in another,
// searched with the longest queries allowed and with the ones past the bound:
// each takes well under a second of processor time and 100 MB. The limits
// are wider for instrumented builds; they still fail by far what long words
// cost on the substring way through LIKE, and long phrases on the index,
// before (seconds and gigabytes).
TEST_F(SearchTest, SearchesOverBodiesOfOneRepeatedLetterStayCheap) {
    const std::pair<const char*, const char*> bodies[] = {
        {"item_130k", "replace(hex(zeroblob(65000)), '0', 'a')"},
        {"item_1m_b", "replace(hex(zeroblob(500000)), '0', 'a') || 'b'"},
    };
    for (auto [id, body] : bodies)
        exec(
            fmt::format("insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, "
                        "source, created_at, updated_at) values ('{}', {}, 'plain', 'inbox', 'plain', 'inbox', "
                        "'space_general', 'k', 'cli', 't', 't')",
                        id, body));
    const std::vector<std::string> all = {"item_130k", "item_1m_b"};
    const std::vector<std::string> ending_in_b = {"item_1m_b"};
    // Words of growing length up to 2,000 characters: "aaa aaaa ..." all match
    // at once; "aab aaab ..." each match only at the end of the last body.
    std::string many_words;
    std::string many_words_b;
    for (std::size_t length = 3, total = 0; total + length <= 2000; total += length, ++length) {
        many_words += std::string(length, 'a') + " ";
        many_words_b += std::string(length - 1, 'a') + "b ";
    }
    struct Case {
        std::string query;
        bool accepted;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {std::string(2000, 'a'), true, all},
        {std::string(1999, 'a') + "b", true, ending_in_b},
        {"b" + std::string(1999, 'a'), true, {}},
        {many_words, true, all},
        {many_words_b, true, ending_in_b},
        {std::string(10, 'a'), true, all},  // the longest run the index still serves
        {std::string(9, 'a') + " b", true, ending_in_b},
        {std::string(3000, 'a'), false, {}},
        {std::string(100000, 'a'), false, {}},
    };
    for (const auto& c : cases) {
        const long before = peak_kilobytes();
        auto started = thread_cpu_time();
        auto found = search_items_in_store(store(), c.query, std::nullopt, std::nullopt, 0);
        auto elapsed = thread_cpu_time() - started;
        ASSERT_EQ(bool(found), c.accepted) << c.query.size();
        if (found) {
            std::vector<std::string> ids;
            for (const auto& item : *found) ids.push_back(item.id);
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, c.expected) << c.query.size();
        }
        EXPECT_LT(elapsed, std::chrono::seconds(5)) << c.query.size();
        EXPECT_LT(peak_kilobytes() - before, 100 * 1024) << c.query.size();
    }
}

// What a user pastes: a sentence of 300 characters, a link of 1,000, a
// paragraph of 2,000 and a block without spaces of 2,000 (the most the bound
// allows) each find the item they came from, with the index and without it;
// one character more in the block is refused.
TEST_F(SearchTest, PastedTextUpToTheBoundFindsItsItem) {
    // The words in turn, cut to exactly `length` characters.
    auto paragraph = [](const std::vector<std::string_view>& words, std::size_t length) {
        std::string text;
        for (std::size_t i = 0; text.size() < length; ++i) text += std::string(words[i % words.size()]) + " ";
        text.resize(length);
        if (text.back() == ' ') text.back() = '.';
        return text;
    };
    const std::string sentence =
        paragraph({"Notes", "from", "the", "planning", "meeting:", "move", "quarterly", "budget", "review", "until",
                   "Thursday,", "ask", "finance", "team", "for", "updated", "forecast."},
                  300);
    const std::string long_paragraph =
        paragraph({"Share", "draft", "slides", "before",    "call,",  "and",   "book",  "large",  "room",  "upon",
                   "third", "floor", "whole",  "afternoon", "design", "joins", "after", "lunch;", "bring", "laptops."},
                  2000);
    std::string link = "https://example.com/share?ids=";
    for (int i = 0; link.size() < 1000; ++i) link += fmt::format("{:04x}{}", i * 7919 % 65536, i % 8 ? "," : "-");
    link.resize(1000);
    std::string block;  // a key or a log line pasted whole
    for (unsigned i = 0; block.size() < 2000; ++i) block += fmt::format("{:08x}", i * 2654435761u);
    block.resize(2000);
    const std::vector<std::pair<std::string, std::string>> pasted = {
        {"sentence", sentence}, {"link", link}, {"paragraph", long_paragraph}, {"block", block}};
    exec("begin");
    for (const auto& [id, text] : pasted) add(id, "saved " + text);
    add("other", "Notes from the planning meeting");
    exec("commit");
    for (bool index : {true, false}) {
        if (!index) drop_index();
        for (const auto& [id, text] : pasted) {
            SCOPED_TRACE(id + (index ? "" : " without the index"));
            EXPECT_EQ(search(text), std::vector<std::string>{id});
        }
    }
    auto past = search_items_in_store(store(), block + "x", std::nullopt, std::nullopt, 0);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "search query is too long: at most 64 different words of 2000 characters in all");
}

TEST_F(SearchTest, LimitsTheResult) {
    exec("begin");
    for (int i = 0; i < 120; ++i) add(fmt::format("item{:03}", i), "needle");
    exec("commit");
    const std::vector<std::pair<std::uint64_t, std::size_t>> cases = {{0, 50}, {7, 7}, {100, 100}, {1000, 100}};
    for (const auto& [limit, expected] : cases) {
        EXPECT_EQ(search("needle", std::nullopt, std::nullopt, limit).size(), expected) << limit;
        EXPECT_EQ(search("needle n", std::nullopt, std::nullopt, limit).size(), expected) << limit;
    }
}

TEST_F(SearchTest, AFailingIndexFallsBackToTheSubstringWayWithAWarning) {
    add("a", "needle here");
    drop_index();
    exec("create table items_fts (body text)");  // present, but no full-text table
    testing::LogCapture log;
    EXPECT_EQ(search("needle"), (std::vector<std::string>{"a"}));
    auto warnings = log.at(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].target, "marlinde_desktop::search");
    EXPECT_TRUE(warnings[0].message.starts_with("FTS search failed; falling back to LIKE search: prepare item query: "))
        << warnings[0].message;
}

}  // namespace
}  // namespace marlinde
