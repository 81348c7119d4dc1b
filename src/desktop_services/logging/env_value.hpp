#pragma once
// Environment values as the diagnostics lines show them.
#include <string>

namespace marlinde::logging {

// The variable's value unchanged, or "<unset>" when it is unset or not UTF-8.
std::string env_value_or_unset(const char* name);

}  // namespace marlinde::logging
