/*
 * Checks that a failure climbs through nested TRY and context calls with its messages in order and
 * its kind intact, and that a Guarded value refuses its lock after an exception.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include "core/guarded.hpp"

namespace marlinde {
namespace {

Result<int> fails() { return Error("root cause"); }
Result<int> doubled(bool fail) {
    // TRY is a statement expression, so it can stand inside the conditional; on failure it leaves
    // doubled before value is set.
    int value = fail ? TRY(context(fails(), "outer step")) : 21;
    return value * 2;
}
Result<void> chained() {
    // TRY returns a bare Error, so the failure of a Result<int> can leave through Result<void>.
    TRY(doubled(true));
    return ok();
}

TEST(ErrorTest, TryPropagatesAndContextWrapsOutermostFirst) {
    EXPECT_EQ(*doubled(false), 42);
    auto result = chained();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "outer step");
    EXPECT_EQ(result.error().chain(), (std::vector<std::string>{"outer step", "root cause"}));
    EXPECT_EQ(result.error().joined(), "outer step: root cause");
}

TEST(ErrorTest, KindSurvivesWrappingAndTry) {
    auto offline = []() -> Result<int> { return Error("connection refused", ErrorKind::Offline); };
    auto outer = [&]() -> Result<int> { return TRY(context(offline(), "push sync events")); };
    auto result = context(outer(), "run sync");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(ErrorKind::Offline));
    EXPECT_EQ(result.error().joined(), "run sync: push sync events: connection refused");
    EXPECT_TRUE(Error("plain").is(ErrorKind::Unspecified));
}

TEST(GuardedTest, PoisonedAfterExceptionUnwindsThroughLock) {
    Guarded<int> guarded(1);
    EXPECT_TRUE(guarded.lock("poisoned"));
    try {
        auto lock = guarded.lock("poisoned");
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {}
    // The error carries the text passed to this call, not the one given at the earlier locks.
    auto again = guarded.lock("sqlite mutex poisoned");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "sqlite mutex poisoned");
}

}  // namespace
}  // namespace marlinde
