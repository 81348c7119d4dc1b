#pragma once
// Test support: a monotonic clock that moves only when told to.
#include "sync/auto_sync/auto_sync_loop.hpp"

namespace marlinde::sync::testing {

class FakeMonotonicClock final : public MonotonicClock {
public:
    AutoSyncDuration elapsed() override { return now; }
    AutoSyncDuration now{};
};

}  // namespace marlinde::sync::testing
