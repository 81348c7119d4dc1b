/*
 * Checks how a profile name is accepted or refused, and what is derived from it: the database
 * path, the global shortcut default, the beta check and the app's identity and update address.
 * Most functions get their inputs as arguments, from case tables or from a fake variable lookup.
 * resolve_database_path takes no arguments, so its test sets the variables through nested
 * ScopedEnv objects, and there the order and the block of each object decide which case is tested.
 */
#include "core/profile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/testing/scoped_env.hpp"

namespace marlinde {
namespace {

TEST(ProfileNameTest, RulesInOrder) {
    struct Case {
        std::string input;
        std::string expected;  // the profile, or the error message
        bool ok;
    };
    // Trimming covers Unicode white space, not just ASCII: U+3000 and U+00A0 are cut from around
    // a1, and a lone U+2003 leaves an empty name. Letters are ASCII only, so a lowercase é is
    // refused, and uppercase is refused rather than folded.
    const std::vector<Case> cases{
        {"stable", "stable", true},
        {"  work-2\t", "work-2", true},
        {"\u3000a1\u00a0", "a1", true},
        {"", "profile name cannot be empty", false},
        {" \u2003 ", "profile name cannot be empty", false},
        {"-work", "profile name cannot start or end with '-'", false},
        {"work-", "profile name cannot start or end with '-'", false},
        {"Work", "profile name must use lowercase letters, digits, and '-' only", false},
        {"my_work", "profile name must use lowercase letters, digits, and '-' only", false},
        {"caf\u00e9", "profile name must use lowercase letters, digits, and '-' only", false},
    };
    for (const auto& c : cases) {
        auto result = validate_profile_name(c.input);
        // The assertion has to end the test on a mismatch, because the next line reads either the
        // value or the error depending on c.ok.
        ASSERT_EQ(bool(result), c.ok) << c.input;
        EXPECT_EQ(c.ok ? result->name : result.error().message(), c.expected) << c.input;
        if (!c.ok) {
            // The rule's message is the whole error here; parse_runtime_profile is what wraps it
            // in an outer one.
            EXPECT_FALSE(result.error().has_cause());
        }
    }
}

TEST(ProfileNameTest, EnvironmentValueIsQuotedRawInTheOuterMessage) {
    auto refused = parse_runtime_profile(" Bad\"\\\n", "stable");
    ASSERT_FALSE(refused);
    // Comparing the whole chain fixes both its length and its order, outermost first. The outer
    // message keeps the leading space and the capital, and escapes the quote, the backslash and
    // the newline.
    EXPECT_EQ(refused.error().chain(),
              (std::vector<std::string>{"invalid MARLINDE_PROFILE=\" Bad\\\"\\\\\\n\"",
                                        "profile name must use lowercase letters, digits, and '-' only"}));
    // An empty value counts as given, so it is refused instead of falling back to the second
    // argument.
    auto empty = parse_runtime_profile("", "stable");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().chain().back(), "profile name cannot be empty");

    EXPECT_EQ(parse_runtime_profile(std::nullopt, "stable")->name, "stable");
    // Unlike a name given to validate_profile_name, the fallback is trimmed and lowercased, and an
    // empty one yields stable.
    EXPECT_EQ(parse_runtime_profile(std::nullopt, " BETA ")->name, "beta");
    EXPECT_EQ(parse_runtime_profile(std::nullopt, "")->name, "stable");
    EXPECT_EQ(parse_runtime_profile("beta", "stable")->name, "beta");
}

TEST(ProfilePathTest, LayoutPerPlatform) {
    RuntimeProfile stable{"stable"}, work{"work-2"};
    // Stable sits directly under the marlinde directory; other profiles get their own directory
    // below profiles. The platform is an argument, so one run covers all three layouts.
    EXPECT_EQ(profile_database_path("C:\\Users\\u\\AppData\\Roaming", stable, Platform::Windows).string(),
              "C:\\Users\\u\\AppData\\Roaming\\marlinde\\marlinde.sqlite");
    EXPECT_EQ(profile_database_path("C:\\base", work, Platform::Windows).string(),
              "C:\\base\\marlinde\\profiles\\work-2\\marlinde.sqlite");
    EXPECT_EQ(profile_database_path("/Users/u", stable, Platform::MacOS).string(),
              "/Users/u/Library/Application Support/marlinde/marlinde.sqlite");
    EXPECT_EQ(profile_database_path("/home/u", work, Platform::Linux).string(),
              "/home/u/.local/share/marlinde/profiles/work-2/marlinde.sqlite");
    // A base of "." is what the base directory functions return when no variable is set; it stays
    // in the path as a leading "./".
    EXPECT_EQ(profile_database_path(".", RuntimeProfile{"beta"}, Platform::Linux).string(),
              "./.local/share/marlinde/profiles/beta/marlinde.sqlite");
}

// lookup receives only a name, so it reaches the map through this pointer. A test must point it at
// a live map before passing lookup on.
std::map<std::string, std::string>* fake_env = nullptr;
std::optional<std::string> lookup(const char* name) {
    auto it = fake_env->find(name);
    // A missing name gives nullopt, while an empty value would still count as set. The explicit
    // optional gives both branches a common type.
    return it == fake_env->end() ? std::nullopt : std::optional<std::string>(it->second);
}

TEST(ProfilePathTest, BaseDirectoryRules) {
    // The map grows as the test proceeds, so each expectation depends on the variables set above
    // it.
    std::map<std::string, std::string> env;
    fake_env = &env;
    EXPECT_EQ(windows_base_directory(lookup).string(), ".");
    EXPECT_EQ(unix_base_directory(lookup).string(), ".");
    env["USERPROFILE"] = "D:\\me";
    EXPECT_EQ(windows_base_directory(lookup).string(), "D:\\me\\AppData\\Roaming");
    // APPDATA wins over USERPROFILE and is used as it stands, spaces included.
    env["APPDATA"] = " E:\\roam ";
    EXPECT_EQ(windows_base_directory(lookup).string(), " E:\\roam ");
    env["HOME"] = "/home/me";
    EXPECT_EQ(unix_base_directory(lookup).string(), "/home/me");
}

using marlinde::testing::ScopedEnv;

TEST(ProfilePathTest, ResolveDatabasePathFromEnvironment) {
    ScopedEnv home("HOME", "/home/me");
    {
        // An explicit database path wins before the profile is judged, so the invalid name beside
        // it raises no error.
        ScopedEnv db("MARLINDE_DB", "/tmp/any.sqlite");
        ScopedEnv profile("MARLINDE_PROFILE", "NOT VALID");
        EXPECT_EQ(resolve_database_path()->string(), "/tmp/any.sqlite");
    }
    {
        ScopedEnv db("MARLINDE_DB", "");
        auto refused = resolve_database_path();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "MARLINDE_DB is set but empty; unset it or name a database file");
    }
    // Declared outside the blocks so that it lasts to the end of the test: the four cases below
    // must all get their path from the profile.
    ScopedEnv db("MARLINDE_DB", nullptr);
    {
        ScopedEnv profile("MARLINDE_PROFILE", nullptr);
        EXPECT_EQ(resolve_database_path()->string(), "/home/me/.local/share/marlinde/marlinde.sqlite");
    }
    {
        ScopedEnv profile("MARLINDE_PROFILE", " work ");
        EXPECT_EQ(resolve_database_path()->string(), "/home/me/.local/share/marlinde/profiles/work/marlinde.sqlite");
    }
    {
        ScopedEnv profile("MARLINDE_PROFILE", "-x");
        auto refused = resolve_database_path();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "invalid MARLINDE_PROFILE=\"-x\"");
    }
    {
        ScopedEnv profile("MARLINDE_PROFILE", "\xff\xfe");  // not UTF-8: counts as unset
        EXPECT_EQ(resolve_database_path()->string(), "/home/me/.local/share/marlinde/marlinde.sqlite");
    }
}

TEST(ProfileFlagsTest, GlobalShortcutsAndBetaChannel) {
    struct Case {
        std::string profile;
        std::optional<std::string> value;
        bool expected;
    };
    // A recognised word decides whatever the profile, after trimming and ignoring case. Otherwise
    // the profile does: "maybe" gives true for stable and false for work, just as an unset value
    // does.
    const std::vector<Case> cases{
        {"work", " ON ", true},        {"work", "Yes", true},     {"work", "1", true},
        {"stable", "off", false},      {"stable", "0", false},    {"stable", "No", false},
        {"work", "maybe", false},      {"stable", "maybe", true}, {"stable", std::nullopt, true},
        {"work", std::nullopt, false}, {"work", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(global_shortcuts_enabled(RuntimeProfile{c.profile},
                                           c.value ? std::optional<std::string_view>(*c.value) : std::nullopt),
                  c.expected)
            << c.profile << " " << c.value.value_or("<unset>");

    EXPECT_FALSE(is_beta_profile(std::nullopt));
    EXPECT_FALSE(is_beta_profile("  "));
    EXPECT_TRUE(is_beta_profile(" Beta\n"));
    // The whole trimmed name must match, not just its start.
    EXPECT_FALSE(is_beta_profile("beta2"));
}

TEST(AppVersionInfoTest, ChannelIdentityAndEndpoint) {
    // Both trailing slashes are dropped, so exactly one stands before the channel in the address.
    auto stable = build_app_version_info("0.3.0", "stable", "https://updates.example//");
    EXPECT_EQ(stable, (AppVersionInfo{"0.3.0", "stable", "Marlinde", "com.marlinde.desktop", "marlinde",
                                      "https://updates.example/stable/latest.json"}));
    auto beta = build_app_version_info("0.3.0", " BETA", "https://updates.example");
    EXPECT_EQ(beta, (AppVersionInfo{"0.3.0", "beta", "Marlinde Beta", "com.marlinde.desktop.beta", "marlinde-beta",
                                    "https://updates.example/beta/latest.json"}));
}

}  // namespace
}  // namespace marlinde
