#pragma once
// UTF-8 well-formedness, shared by the JSON writer (which replaces ill-formed
// bytes) and the text reader (which refuses them).
#include <cstddef>
#include <string_view>

namespace marlinde::json {

struct Utf8Step {
    bool valid = false;
    // A well-formed sequence's length, or the length of the maximal ill-formed
    // prefix (at least 1) that one replacement character stands for.
    std::size_t length = 0;
};

// Examines the sequence that starts at `at` (< text.size()).
Utf8Step utf8_step(std::string_view text, std::size_t at);

}  // namespace marlinde::json
