/*
 * Turns the stack size setting into a number of bytes, falling back to kFallbackThreadStack for
 * text that is not wholly a decimal number.
 */
#include "desktop_shell/threads/thread_stack.hpp"

#include <charconv>
#include <string>

#include "core/profile.hpp"

namespace marlinde::desktop_shell {

std::size_t thread_stack_size_from(std::optional<std::string_view> setting) {
    if (!setting) return kFallbackThreadStack;
    std::string_view digits = *setting;
    // Only one plus is dropped: "+65536" gives 65536, while "++65536" still starts with a sign and
    // falls back.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return kFallbackThreadStack;
    std::size_t size = 0;
    // from_chars takes no sign and stops at the first non-digit; the whole text must be the number.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc() || end != digits.data() + digits.size()) return kFallbackThreadStack;
    return size;
}

std::size_t default_thread_stack_size() {
    // Initialised on the first call, so later changes to the environment have no effect.
    static const std::size_t size = [] {
        const auto value = read_env_utf8(kMinStackSetting);
        return thread_stack_size_from(value ? std::optional<std::string_view>(*value) : std::nullopt);
    }();
    return size;
}

}  // namespace marlinde::desktop_shell
