/*
 * Checks the parser alone, through a table of settings and expected sizes, without touching the
 * environment.
 */
#include "desktop_shell/threads/thread_stack.hpp"

#include <gtest/gtest.h>

namespace marlinde::desktop_shell {
namespace {

TEST(ThreadStackTest, ADecimalSettingGivesTheSizeAndAnythingElseTwoMebibytes) {
    // "0" is a valid number and gives 0, not the fallback. The last row has 23 digits, too many
    // for a 64-bit size, and so covers overflow.
    const struct {
        std::optional<std::string_view> setting;
        std::size_t size;
    } cases[] = {
        {std::nullopt, kFallbackThreadStack},
        {"4194304", 4194304},
        {"+65536", 65536},
        {"0", 0},
        {"", kFallbackThreadStack},
        {"+", kFallbackThreadStack},
        {"-65536", kFallbackThreadStack},
        {"++65536", kFallbackThreadStack},
        {" 65536", kFallbackThreadStack},
        {"65536 ", kFallbackThreadStack},
        {"64k", kFallbackThreadStack},
        {"0x10000", kFallbackThreadStack},
        {"99999999999999999999999", kFallbackThreadStack},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thread_stack_size_from(c.setting), c.size) << (c.setting ? *c.setting : "<unset>");
}

}  // namespace
}  // namespace marlinde::desktop_shell
