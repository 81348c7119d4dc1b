/*
 * Turns an environment lookup into printable text, with a fixed placeholder when there is no
 * value.
 */
#include "desktop_services/logging/env_value.hpp"

#include "core/profile.hpp"

namespace marlinde::logging {

std::string env_value_or_unset(const char* name) {
    auto value = read_env_utf8(name);
    return value ? std::move(*value) : std::string("<unset>");
}

}  // namespace marlinde::logging
