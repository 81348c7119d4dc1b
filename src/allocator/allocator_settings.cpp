// Linked into every program that links the process-wide allocator.
#include <mimalloc.h>

namespace {

// Memory freed after a burst (a refresh builds lists of 10,000 items, megabytes
// each) stays with the process for a few seconds instead of the allocator's
// default 25 ms, so the next refresh reuses it rather than faulting fresh pages
// in; on virtual machines each such fault costs many microseconds.
constexpr long kDecommitDelayMs = 5000;

[[maybe_unused]] const bool kApplied = [] {
    mi_option_set(mi_option_decommit_delay, kDecommitDelayMs);
    return true;
}();

}  // namespace
