#pragma once
// Start-up failures that leave the program unusable: reported with their
// causes (through the crash hook once it is installed) and the process ends
// with status 101.
#include <string_view>

#include "core/error.hpp"

namespace marlinde::desktop_shell {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void exit_fatally(std::string_view message, const Error& error);
[[noreturn]] void exit_fatally(std::string_view message);

}  // namespace marlinde::desktop_shell
