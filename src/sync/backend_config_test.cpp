/*
 * Tests the backend choice at two levels: the selection function with hand-made values, and the
 * resolving functions with real environment variables. Built-in values in the first group carry a
 * tag in each field, so a result shows which set it came from. The second group changes the
 * process environment and relies on a guard object to clear it before and after.
 */
#include "sync/backend_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace marlinde::sync {
namespace {

SyncBackendValues full(std::string tag) {
    return {"https://" + tag + ".example/functions/v1", "https://" + tag + ".example", "pk-" + tag, "anon-" + tag};
}

struct SelectCase {
    const char* label;
    bool beta_build;
    const char* profile;
    SyncBackendValues override_values;
    std::optional<std::string> expected_name;  // nullopt: no configuration
    // When set, the call must fail with exactly this text and expected_name is not looked at.
    std::optional<std::string> expected_error;
};

TEST(SelectSyncBackendConfig, ChoosesByOverrideThenProfileThenChannel) {
    const SyncBackendValues none;
    // The last three rows each leave out a different required value of the override. "only anon
    // key" lacks both URLs and expects the API URL to be reported, which fixes the order of the
    // checks.
    const SelectCase cases[] = {
        {"stable build, stable", false, "stable", none, "stable", {}},
        {"stable build, beta", false, "beta", none, "beta", {}},
        {"stable build, dev", false, "dev", none, "beta", {}},
        {"stable build, other", false, "work", none, std::nullopt, {}},
        {"stable build, empty profile", false, "", none, std::nullopt, {}},
        {"stable build, ' beta'", false, " beta", none, std::nullopt, {}},
        {"stable build, Beta", false, "Beta", none, std::nullopt, {}},
        {"beta build, stable", true, "stable", none, "stable", {}},
        {"beta build, other", true, "work", none, "beta", {}},
        {"override wins over profile", false, "stable", full("local"), "local-override", {}},
        {"only anon key",
         false,
         "stable",
         {{}, {}, {}, "anon"},
         {},
         "MARLINDE_SYNC_API_BASE_URL is required with local Cloud Sync override"},
        {"no supabase url",
         false,
         "stable",
         {"https://api", {}, "pk", {}},
         {},
         "MARLINDE_SUPABASE_URL is required with local Cloud Sync override"},
        {"no key",
         false,
         "stable",
         {"https://api", "https://auth", {}, {}},
         {},
         "MARLINDE_SUPABASE_PUBLISHABLE_KEY or MARLINDE_SUPABASE_ANON_KEY is required with local Cloud Sync "
         "override"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = select_sync_backend_config(c.beta_build, c.profile, c.override_values, full("s"), full("b"));
        if (c.expected_error) {
            ASSERT_FALSE(result);
            // Comparing the whole chain also proves that the error has no further cause attached.
            EXPECT_EQ(result.error().chain(), std::vector<std::string>{*c.expected_error});
            continue;
        }
        ASSERT_TRUE(result) << result.error().joined();
        if (!c.expected_name) {
            // Having no backend is a successful result with an empty optional, not an error.
            EXPECT_FALSE(result->has_value());
            continue;
        }
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->name, *c.expected_name);
    }
}

TEST(SelectSyncBackendConfig, PrefersThePublishableKeyAndNeedsEveryBuiltInValue) {
    // Both keys are present in full("s"), and the publishable one must win.
    auto config = *select_sync_backend_config(false, "stable", {}, full("s"), full("b"));
    EXPECT_EQ(*config, (SyncBackendConfig{"stable", "https://s.example/functions/v1", "https://s.example", "pk-s"}));

    SyncBackendValues anon_only = full("s");
    anon_only.publishable_key.reset();
    EXPECT_EQ((**select_sync_backend_config(false, "stable", {}, anon_only, full("b"))).client_key, "anon-s");

    SyncBackendValues no_url = full("s");
    no_url.supabase_url.reset();
    // The beta set is complete here, yet stable must not fall back on it.
    EXPECT_FALSE(select_sync_backend_config(false, "stable", {}, no_url, full("b"))->has_value());
}

// Clears the variables on both sides of a test, so neither the developer's shell nor an early
// return from a failed ASSERT affects what follows. Earlier values are not put back.
class EnvGuard {
public:
    EnvGuard() {
        for (const char* name : kNames) ::unsetenv(name);
    }
    ~EnvGuard() {
        for (const char* name : kNames) ::unsetenv(name);
    }
    static constexpr const char* kNames[] = {"MARLINDE_SYNC_API_BASE_URL", "MARLINDE_SUPABASE_URL",
                                             "MARLINDE_SUPABASE_PUBLISHABLE_KEY", "MARLINDE_SUPABASE_ANON_KEY",
                                             "MARLINDE_PROFILE"};
};

TEST(ResolveSyncBackendConfig, TrimsOverrideValuesAndTreatsBlankAsUnset) {
    EnvGuard env;
    ::setenv("MARLINDE_SYNC_API_BASE_URL", "\xe3\x80\x80 http://127.0.0.1:9/fn v1 \t", 1);
    ::setenv("MARLINDE_SUPABASE_URL", " http://127.0.0.1:9 ", 1);
    ::setenv("MARLINDE_SUPABASE_PUBLISHABLE_KEY", "   ", 1);
    ::setenv("MARLINDE_SUPABASE_ANON_KEY", "anon", 1);
    // The first value starts with an ideographic space (U+3000), which must be trimmed too, while
    // the space inside "fn v1" stays. The blank publishable key counts as absent, so the anon key
    // is used.
    auto config = resolve_sync_backend_config();
    ASSERT_TRUE(config && config->has_value());
    EXPECT_EQ(**config,
              (SyncBackendConfig{"local-override", "http://127.0.0.1:9/fn v1", "http://127.0.0.1:9", "anon"}));

    for (const char* name : EnvGuard::kNames) ::setenv(name, " ", 1);
    ::setenv("MARLINDE_PROFILE", "work", 1);
    // With blank overrides the profile "work" decides. No backend is expected, so this relies on a
    // build whose channel is not beta or whose beta values are incomplete.
    auto blank = require_sync_backend_config();
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), kSyncNotConfiguredMessage);

    ::setenv("MARLINDE_SUPABASE_ANON_KEY", "\xff", 1);  // not valid UTF-8: unset
    // Had the invalid key counted as present, the missing API URL would make this an error.
    EXPECT_TRUE(resolve_sync_backend_config());
}

}  // namespace
}  // namespace marlinde::sync
