#include "desktop_shell/web_process/web_process_recovery.hpp"

#include <gtest/gtest.h>

namespace marlinde::desktop_shell {
namespace {

using namespace std::chrono_literals;
using enum WebProcessRecoveryStep;

TEST(WebProcessRecoveryTest, ReloadsAtMostOnceInTenSecondsAndCountsTheUsersReload) {
    WebProcessRecovery recovery;
    const auto start = WebProcessRecovery::Clock::time_point() + 1h;
    EXPECT_EQ(recovery.process_ended(start), Reload);
    EXPECT_EQ(recovery.process_ended(start + 9999ms), ShowMessage);
    // The user reloads from the message; an end soon after shows it again.
    recovery.reloaded(start + 20s);
    EXPECT_EQ(recovery.process_ended(start + 29s), ShowMessage);
    // Ten seconds after the last load, the page is loaded again by itself.
    EXPECT_EQ(recovery.process_ended(start + 30s), Reload);
    EXPECT_EQ(recovery.process_ended(start + 35s), ShowMessage);
    EXPECT_EQ(recovery.process_ended(start + 2min), Reload);
}

}  // namespace
}  // namespace marlinde::desktop_shell
