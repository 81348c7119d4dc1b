#include "desktop_shell/gtk/held_answer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace marlinde::desktop_shell::gtk
