#pragma once
// Status texts as the error messages of the callers show them.
#include <string>

namespace marlinde::net {

// "404 Not Found": the code, a space and its standard reason phrase, or
// "599 <unknown status code>" for a code without one.
std::string http_status_text(int status);

inline bool is_success_status(int status) { return status >= 200 && status <= 299; }

}  // namespace marlinde::net
