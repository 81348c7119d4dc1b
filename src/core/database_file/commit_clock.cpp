/*
 * Holds the latest commit's time and an unsettled flag in process-wide atomics. A commit stores
 * its time, raises the flag and, if the flag was down, signals an eventfd once one has been made.
 */
#include "core/database_file/commit_clock.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace marlinde::database_file {
namespace {

std::atomic<std::int64_t> last_commit_ticks{0};
std::atomic<bool> commits_unsettled{false};
std::atomic<int> wake_descriptor{-1};

}  // namespace

void note_commit() {
    last_commit_ticks.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    // The time is stored before the flag, so a thread that acquires the raised flag reads this
    // commit's time or a later one. Of three commits in a row only the first gets past here, until
    // `take_unsettled` clears the flag.
    if (commits_unsettled.exchange(true, std::memory_order_acq_rel)) return;
    if (int wake = wake_descriptor.load(std::memory_order_acquire); wake >= 0) {
        std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
}

std::chrono::steady_clock::time_point last_commit() {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(last_commit_ticks.load(std::memory_order_relaxed)));
}

bool unsettled() { return commits_unsettled.load(std::memory_order_acquire); }
bool take_unsettled() { return commits_unsettled.exchange(false, std::memory_order_acq_rel); }

int commit_wake_descriptor() {
    static std::once_flag made;
    std::call_once(made, [] { wake_descriptor.store(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); });
    return wake_descriptor.load(std::memory_order_acquire);
}

void drain_commit_wake() {
    std::uint64_t count = 0;
    if (int wake = wake_descriptor.load(std::memory_order_acquire); wake >= 0)
        (void)!::read(wake, &count, sizeof count);
}

}  // namespace marlinde::database_file
