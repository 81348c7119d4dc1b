#pragma once
// Semantic versions (SemVer 2.0.0): strict parsing and precedence. A
// pre-release ranks below its release; build metadata is kept but ignored
// when comparing. Numbers are compared by value without a size limit.
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace marlinde::updates {

struct SemVer {
    std::string major, minor, patch;  // decimal digits, no leading zero
    std::vector<std::string> pre_release;
    std::string build;
};

// Fails with the rule that the text breaks.
Result<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace marlinde::updates
