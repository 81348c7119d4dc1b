#pragma once
// Name rules for spaces and space types: a length limit on the raw text, then
// Unicode white-space trimming, a non-empty check and a character limit.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde {

struct ValidatedName {
    std::string name;             // the text as passed in, trimmed
    std::string normalized_name;  // the trimmed text in full Unicode lower case

    bool operator==(const ValidatedName&) const = default;
};

// Fails with "space name is too long", "space name cannot be empty" or
// "space name cannot be longer than 80 characters".
Result<ValidatedName> validate_space_name(std::string_view text);
// The same rules with "space type name ..." messages.
Result<ValidatedName> validate_space_type_name(std::string_view text);

}  // namespace marlinde
