/*
 * Fixes the parsing, target matching and comparison rules of the log filter by direct calls,
 * without touching the process environment.
 */
#include "desktop_services/logging/log_level.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace marlinde::logging {
namespace {

TEST(LogLevel, EnvironmentValuesMapToLevels) {
    struct Case {
        std::optional<std::string_view> value;
        LevelFilter level;
    };
    // Besides the plain words, the rows cover a missing and an empty value, mixed case, and tabs
    // or no-break spaces around a word. A space inside the word is not trimmed, so that row falls
    // back to info.
    const Case cases[] = {
        {std::nullopt, LevelFilter::Info},
        {"", LevelFilter::Info},
        {"  Warning \t", LevelFilter::Warn},
        {"warn", LevelFilter::Warn},
        {"INFO", LevelFilter::Info},
        {"verbose", LevelFilter::Info},
        {"OFF", LevelFilter::Off},
        {"Error", LevelFilter::Error},
        {"debug", LevelFilter::Debug},
        {"TRACE", LevelFilter::Trace},
        {"\u00a0debug\u00a0", LevelFilter::Debug},
        {"debu g", LevelFilter::Info},
    };
    // The streamed text identifies the failing row, with a placeholder because an empty optional
    // must not be dereferenced.
    for (const auto& c : cases) EXPECT_EQ(parse_log_level(c.value), c.level) << (c.value ? *c.value : "<unset>");
}

TEST(LogLevel, ProgramTargetsAreTheProgramAndItsSubtargets) {
    EXPECT_TRUE(is_program_target("marlinde_desktop"));
    EXPECT_TRUE(is_program_target("marlinde_desktop::renderer"));
    // After the program name only the end or a double colon counts; another letter or a single
    // colon makes a different target.
    EXPECT_FALSE(is_program_target("marlinde_desktopx"));
    EXPECT_FALSE(is_program_target("marlinde_desktop:renderer"));
    EXPECT_FALSE(is_program_target("Gtk"));
}

TEST(LogLevel, FilterLetsThroughItsLevelAndLessVerbose) {
    EXPECT_TRUE(passes(LogLevel::Warn, LevelFilter::Warn));
    EXPECT_TRUE(passes(LogLevel::Error, LevelFilter::Warn));
    EXPECT_FALSE(passes(LogLevel::Info, LevelFilter::Warn));
    // Off holds back even the most severe level.
    EXPECT_FALSE(passes(LogLevel::Error, LevelFilter::Off));
    EXPECT_TRUE(passes(LogLevel::Trace, LevelFilter::Trace));
}

}  // namespace
}  // namespace marlinde::logging
