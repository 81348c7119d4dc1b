#include "desktop_shell/gtk/held_answer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace marlinde::desktop_shell::gtk {
namespace {

const std::string kList(300'000, 'a');
const std::string kOther = kList.substr(1) + "b";

TEST(HeldAnswer, AnEqualAnswerNamesTheLastOneHandedOverAndADifferentOneGoesWhole) {
    HeldAnswer held;
    EXPECT_EQ(held.hand_over(1, kList), std::nullopt);
    EXPECT_EQ(held.hand_over(2, kList), 1u);
    // Calls in flight together: each names the one before it, which the page
    // takes first.
    EXPECT_EQ(held.hand_over(3, kList), 2u);
    held.page_answered(1, true);
    EXPECT_EQ(held.hand_over(4, kOther), std::nullopt);
    EXPECT_EQ(held.hand_over(5, kList), std::nullopt);
}

// The page says when it could not take an answer; from then on the next equal
// answer goes whole instead of naming what the page does not hold.
TEST(HeldAnswer, AnAnswerThePageDidNotTakeIsNeverNamedAgain) {
    HeldAnswer held;
    EXPECT_EQ(held.hand_over(1, kList), std::nullopt);
    held.page_answered(1, false);
    EXPECT_EQ(held.hand_over(2, kList), std::nullopt);

    // An answer that named a lost one is lost with it, however many followed.
    EXPECT_EQ(held.hand_over(3, kList), 2u);
    held.page_answered(2, false);
    EXPECT_EQ(held.hand_over(4, kList), std::nullopt);

    // What the page says of a delivery that a different one has replaced changes nothing.
    EXPECT_EQ(held.hand_over(5, kOther), std::nullopt);
    held.page_answered(4, false);
    EXPECT_EQ(held.hand_over(6, kOther), 5u);

    held.forget();
    EXPECT_EQ(held.hand_over(7, kOther), std::nullopt);
}

// The cases the page's bridge script meets too (bridgeScript.test.ts): at the
// end both sides hold the same call.
TEST(HeldAnswer, HoldsTheCallThePageHoldsWhateverTheOrderOfDeliveriesAndFailures) {
    std::ifstream in(MARLINDE_HELD_ANSWER_CASES);
    const auto cases = nlohmann::json::parse(in)["cases"];
    ASSERT_FALSE(cases.empty());
    // Each text long enough to be handed over by script, and distinct.
    const auto text = [](const nlohmann::json& name) { return std::string(300'000, name.get<std::string>()[0]); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c["name"].get<std::string>());
        HeldAnswer held;
        for (const auto& step : c["steps"]) {
            const std::string op = step[0];
            const auto id = step[1].get<std::uint64_t>();
            if (op == "hand") {
                const auto named = held.hand_over(id, text(step[2]));
                EXPECT_EQ(named, step[3].is_null() ? std::nullopt : std::optional(step[3].get<std::uint64_t>())) << id;
            } else {
                held.page_answered(id, op == "take" && step[2].get<bool>());
            }
        }
        const auto next = held.hand_over(1000, text(c["text"]));
        EXPECT_EQ(next, c["held"].is_null() ? std::nullopt : std::optional(c["held"].get<std::uint64_t>()));
    }
}

}  // namespace
}  // namespace marlinde::desktop_shell::gtk
