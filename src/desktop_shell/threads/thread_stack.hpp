#pragma once
// The stack size of the threads the program starts without choosing one (the
// automatic sync thread, the quick-capture resize threads): the setting
// MARLINDE_MIN_STACK when it is a decimal number of bytes (a leading "+" is
// accepted), else 2 MiB.
#include <cstddef>
#include <optional>
#include <string_view>

namespace marlinde::desktop_shell {

inline constexpr const char* kMinStackSetting = "MARLINDE_MIN_STACK";
inline constexpr std::size_t kFallbackThreadStack = 2 * 1024 * 1024;

// The size a value of the setting gives (nullopt: the setting is unset).
std::size_t thread_stack_size_from(std::optional<std::string_view> setting);

// The setting as read once per process.
std::size_t default_thread_stack_size();

}  // namespace marlinde::desktop_shell
