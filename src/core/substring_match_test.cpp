#include "core/substring_match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/sqlite/db.hpp"

namespace marlinde {
namespace {

std::string folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Random texts and terms of letters in both cases, LIKE's wildcards and
// escape, a space and a letter of two bytes in both cases: the function
// answers what LIKE '%term%' with the term's wildcards escaped answers, NULL
// for NULL included.
TEST(SubstringMatch, AnswersWhatLikeAnswers) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db) << db.error().joined();
    ASSERT_TRUE(register_substring_match(db->raw()));
    auto stmt =
        db->prepare("select (marlinde_contains(?1, ?2)) is (?1 like ?3 escape '\\'), marlinde_contains(?1, ?2)");
    ASSERT_TRUE(stmt) << stmt.error().joined();
    const std::vector<std::string> alphabet = {"a", "A", "b", "B", "%", "_", "\\", " ", "\u00e9", "\u00c9"};
    std::mt19937 random(20260611);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int found = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (std::size_t n = pick(14); n > 0; --n) text += alphabet[pick(alphabet.size())];
        std::string term;
        for (std::size_t n = pick(5); n > 0; --n) term += alphabet[pick(alphabet.size())];
        std::string pattern = "%";
        for (char c : term) {
            if (c == '%' || c == '_' || c == '\\') pattern += '\\';
            pattern += c;
        }
        pattern += '%';
        stmt->reset();
        ASSERT_TRUE(stmt->bind_all({text, term, pattern}));
        ASSERT_TRUE(*stmt->step());
        ASSERT_EQ(*stmt->row().integer_at(0), 1) << "text \"" << text << "\" term \"" << term << "\"";
        found += *stmt->row().integer_at(1) == 1;
    }
    EXPECT_GT(found, 2000);  // both answers occur often
    EXPECT_LT(found, 18000);

    stmt->reset();
    ASSERT_TRUE(stmt->bind_all({sql::Null{}, std::string("a"), std::string("%a%")}));
    ASSERT_TRUE(*stmt->step());
    EXPECT_TRUE(stmt->row().is_null_at(1));
}

// Text of one repeated letter with another somewhere, against long terms of
// that letter: the walk that LIKE makes gives way to the folded search in
// windows, whose seams the other letter is placed across.
TEST(SubstringMatch, RepetitiveTextIsSearchedWhole) {
    constexpr std::size_t kLength = 150000;
    for (std::size_t place : {std::size_t{900}, std::size_t{66000}, std::size_t{66500}, std::size_t{67400},
                              std::size_t{131900}, kLength - 1})
        for (std::size_t run : {std::size_t{1000}, std::size_t{2000}, std::size_t{7999}}) {
            std::string text(kLength, 'a');
            text[place] = 'B';
            for (const std::string& term :
                 {std::string(run, 'a') + "b", std::string(run, 'A') + "B" + std::string(9, 'a'),
                  std::string(run, 'a') + "c", "b" + std::string(run, 'a')}) {
                SCOPED_TRACE(::testing::Message() << "b at " << place << ", " << term.size() << " bytes from "
                                                  << term.front() << " to " << term.back());
                const bool expected = folded(text).find(folded(term)) != std::string::npos;
                EXPECT_EQ(contains_ignoring_ascii_case(text, term), expected);
            }
        }
}

}  // namespace
}  // namespace marlinde
