#pragma once
// When this process last committed a write, on any connection, so that its
// logs can be checkpointed and truncated once its writes have gone idle.
#include <chrono>

namespace marlinde::database_file {

// From every connection's commit hook: a few atomic operations, and a
// wake-up of the watch when the logs had been found empty since.
void note_commit();
std::chrono::steady_clock::time_point last_commit();

// Whether a commit came since the last `take_unsettled()`, which clears it.
bool unsettled();
bool take_unsettled();

// A descriptor that turns readable at a commit that unsettles the logs (the
// watch polls it); -1 when it cannot be made. Made once, on first use.
int commit_wake_descriptor();
// Empties what `commit_wake_descriptor` holds.
void drain_commit_wake();

}  // namespace marlinde::database_file
