#pragma once
// Writing a whole text to a file descriptor with write(2) alone, so the crash
// hook can use it inside a signal handler.
#include <string_view>

namespace marlinde::logging {

// Retries after EINTR and short writes; 0, or the errno of the failed write.
int write_fully(int fd, std::string_view text);

}  // namespace marlinde::logging
