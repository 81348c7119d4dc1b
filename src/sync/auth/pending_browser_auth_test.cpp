/*
 * Exercises the cell of the pending sign-in through its store, copy and clear functions. One test
 * follows records being replaced and cleared; the other poisons the cell and checks that nothing
 * gets through afterwards. Each test makes its own cell, so the poison does not spread.
 */
#include "sync/auth/pending_browser_auth.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/testing/sync_test_fixture.hpp"

namespace marlinde::sync {
namespace {

using marlinde::testing::failure;

// The records differ only in the state, which also ends the URL, so checking the state is enough
// to tell which one is held.
PendingBrowserAuth pending_with_state(std::string state) {
    return PendingBrowserAuth{"https://api.example.test/auth-browser-start?state=" + state, state, "verifier-verifier",
                              "http://127.0.0.1:1/auth/callback"};
}

TEST(PendingBrowserAuthTest, HoldsOneSignInAndClearsOnlyTheOneAsked) {
    auto cell = make_pending_browser_auth_cell();
    EXPECT_EQ(failure(copy_pending_browser_auth(*cell)), "Cloud Sync browser sign-in was not started");
    ASSERT_TRUE(store_pending_browser_auth(*cell, pending_with_state("first")));
    ASSERT_TRUE(store_pending_browser_auth(*cell, pending_with_state("second")));  // replaces the first
    EXPECT_EQ(copy_pending_browser_auth(*cell)->state, "second");

    clear_pending_browser_auth_if(*cell, "first");  // an older sign-in's end leaves the newer one
    EXPECT_EQ(copy_pending_browser_auth(*cell)->state, "second");
    clear_pending_browser_auth_if(*cell, "second");
    EXPECT_FALSE(copy_pending_browser_auth(*cell));

    ASSERT_TRUE(store_pending_browser_auth(*cell, pending_with_state("third")));
    clear_pending_browser_auth(*cell);
    EXPECT_EQ(failure(copy_pending_browser_auth(*cell)), "Cloud Sync browser sign-in was not started");
}

TEST(PendingBrowserAuthTest, APoisonedCellIsUnavailableAndLeftAsItIs) {
    auto cell = make_pending_browser_auth_cell();
    ASSERT_TRUE(store_pending_browser_auth(*cell, pending_with_state("kept")));
    try {
        // The exception leaves the block while the guard is alive, and this is what poisons the
        // cell.
        auto held = cell->lock("unused");
        throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(failure(copy_pending_browser_auth(*cell)), "Cloud Sync auth state is unavailable");
    EXPECT_EQ(failure(store_pending_browser_auth(*cell, pending_with_state("new"))),
              "Cloud Sync auth state is unavailable");
    clear_pending_browser_auth(*cell);
    clear_pending_browser_auth_if(*cell, "kept");
    // Had a clear emptied and revived the cell, the message would be that the sign-in was not
    // started.
    EXPECT_EQ(failure(copy_pending_browser_auth(*cell)), "Cloud Sync auth state is unavailable");
}

}  // namespace
}  // namespace marlinde::sync
