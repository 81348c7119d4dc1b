/*
 * Flattens an error's chain into one string; an empty outermost message adds no separator.
 */
#include "core/error.hpp"

namespace marlinde {

std::string Error::joined(std::string_view separator) const {
    std::string out;
    for (const auto& message : chain_) {
        if (!out.empty()) out += separator;
        out += message;
    }
    return out;
}

}  // namespace marlinde
