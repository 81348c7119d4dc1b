/*
 * Feeds are given as JSON text and run through parsing and selection together, as a real check
 * would do it. The cases cover which package wins, which versions count as newer, and what the
 * error says for each kind of bad feed. Platform keys come from the build itself, so the expected
 * packages and messages are those of a Linux AppImage build.
 */
#include "desktop_services/updates/update_feed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/platform_words.hpp"

namespace marlinde::updates {
namespace {

// Passes a parse error on unchanged, so a test sees one Result whichever step failed. The default
// running version is older than the valid versions in most feeds below, which lets those tests
// reach the package choice.
Result<std::optional<FoundUpdate>> check(std::string_view body, std::string_view current = "0.3.0") {
    auto feed = parse_update_feed(body);
    if (!feed) return std::move(feed.error());
    return select_update(*feed, current, platform::kFeedPlatformKeys);
}

// Two entries fit this platform and the generic one stands first in the text; the more specific
// appimage entry must still win. The unlisted `extra` key, with nested values, must not disturb
// the read.
TEST(UpdateFeed, NewerVersionIsFoundWithThePackageOfThisPlatform) {
    auto found = check(R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-03-01T09:30:00Z",
        "platforms":{"windows-x86_64":{"url":"https://u.test/w.exe","signature":"W"},
                     "linux-x86_64":{"url":"https://u.test/generic","signature":"G"},
                     "linux-x86_64-appimage":{"url":"https://u.test/m.AppImage","signature":"A"}},
        "extra":{"ignored":[1,2,3]}})");
    ASSERT_TRUE(found) << found.error().message();
    // The outer Result says the check worked, the inner optional that an update was found; both
    // have to hold before the double dereference.
    ASSERT_TRUE(*found);
    const FoundUpdate& update = **found;
    EXPECT_EQ(update.current_version, "0.3.0");
    EXPECT_EQ(update.version, "1.2.0");
    EXPECT_EQ(update.notes, "Fixes");
    // The hour is shown without a leading zero, while the seconds carry a fraction even when it is
    // zero.
    EXPECT_EQ(display_publication_time(*update.published), "2026-03-01 9:30:00.0 +00:00:00");
    EXPECT_EQ(update.package.url, "https://u.test/m.AppImage");
    EXPECT_EQ(update.package.signature, "A");
}

// The first feed has both a generic entry and a top-level package, and the entry wins. The second
// has no `platforms` at all, so the top level is used.
TEST(UpdateFeed, PackageComesFromTheGenericEntryOrTheTopLevel) {
    auto generic = check(R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://u.test/g","signature":"G"}},
        "url":"https://u.test/top","signature":"T"})");
    ASSERT_TRUE(generic && *generic);
    EXPECT_EQ((*generic)->package.url, "https://u.test/g");
    auto top = check(R"({"version":"1.2.0","url":"https://u.test/top","signature":"T"})");
    ASSERT_TRUE(top && *top);
    EXPECT_EQ((*top)->package.url, "https://u.test/top");
    EXPECT_FALSE((*top)->notes);
    EXPECT_FALSE((*top)->published);
}

TEST(UpdateFeed, OnlyAStrictlyNewerVersionIsOffered) {
    struct Case {
        const char* offered;
        const char* current;
        bool found;
    };
    // Precedence follows SemVer: a pre-release ranks below its release, build metadata is ignored,
    // and numbers compare as numbers, so 0.10.0 is newer than 0.9.0 although it sorts lower as
    // text.
    const Case cases[] = {
        {"0.3.0", "0.3.0", false},         {"0.2.9", "0.3.0", false},       {"0.3.0-rc.1", "0.3.0", false},
        {"0.3.0+build.9", "0.3.0", false}, {"0.3.1-beta.1", "0.3.0", true}, {"0.3.0", "0.3.0-rc.1", true},
        {"0.10.0", "0.9.0", true},
    };
    for (const auto& c : cases) {
        auto found = check(
            std::string(R"({"version":")") + c.offered + R"(","url":"https://u.test/p","signature":"S"})", c.current);
        // Even where no update is expected the check itself must succeed: "not newer" is an empty
        // optional, not an error.
        ASSERT_TRUE(found) << c.offered;
        EXPECT_EQ(found->has_value(), c.found) << c.offered << " over " << c.current;
    }
}

// The rows go from failures of the strict read, through a bad version and a bad date, to a missing
// package, which is also the order in which the code meets them.
TEST(UpdateFeed, BadFeedsFailWithWhatIsWrong) {
    struct Case {
        const char* body;
        // Only the start is compared, since the reader's and parsers' messages go on with details.
        // For a missing package it stops at `linux-`, leaving the rest of the platform key open.
        const char* message_start;
    };
    // Most rows carry a complete package, so the named fault is the only reason to fail. The last
    // row has a top-level URL but no signature, which counts as no package at all.
    const Case cases[] = {
        {R"({"notes":"x","url":"https://u.test/p","signature":"S"})",
         "the update feed is not valid: missing field `version`"},
        {R"({"version":120,"url":"https://u.test/p","signature":"S"})",
         "the update feed is not valid: invalid type: integer `120`"},
        {R"({"version":"1.2.0","notes":["x"],"url":"https://u.test/p","signature":"S"})",
         "the update feed is not valid: invalid type: array"},
        {R"({"version":"1.2.0","version":"9.0.0","url":"https://u.test/p","signature":"S"})",
         "the update feed is not valid: duplicate field `version`"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a","signature":"S"},
            "linux-x86_64":{"url":"https://b","signature":"S"}}})",
         "the update feed is not valid: duplicate field `linux-x86_64`"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://u.test/p"}}})",
         "the update feed is not valid: missing field `signature`"},
        {R"({"version":"1.2.0","url":"https://u.test/p","signature":"S"} {})",
         "the update feed is not valid: trailing characters"},
        {"", "the update feed is not valid: syntax error"},
        {R"({"version":"v1.2","url":"https://u.test/p","signature":"S"})",
         "the update feed's version v1.2 is not a semantic version"},
        {R"({"version":"1.2.0","pub_date":"yesterday","url":"https://u.test/p","signature":"S"})",
         "the update feed's pub_date is not an RFC 3339 date and time: yesterday"},
        {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://u.test/w","signature":"S"}}})",
         "the update feed has no package for linux-"},
        {R"({"version":"1.2.0","url":"https://u.test/p"})", "the update feed has no package for linux-"},
    };
    for (const auto& c : cases) {
        auto found = check(c.body);
        ASSERT_FALSE(found) << c.body;
        EXPECT_TRUE(found.error().message().starts_with(c.message_start)) << found.error().message();
    }
}

}  // namespace
}  // namespace marlinde::updates
