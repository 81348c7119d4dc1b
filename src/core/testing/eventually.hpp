#pragma once
// Test support: polling for a state that another thread or process brings
// about. The limit is meant for a machine loaded several times over by other
// work: a passing test never comes near it, it only bounds how long a broken
// one waits.
#include <chrono>
#include <functional>
#include <thread>

namespace marlinde::testing {

inline constexpr std::chrono::milliseconds kEventuallyLimit = std::chrono::seconds(60);

// Polls `condition` until it holds or `limit` passes; answers whether it holds.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kEventuallyLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace marlinde::testing
