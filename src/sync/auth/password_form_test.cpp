/*
 * Runs whole form bodies through parse_password_auth_form against the pending state "s1". One test
 * reads accepted forms into a PasswordAuthForm, the other matches each refusal to its outer
 * message.
 */
#include "sync/auth/password_form.hpp"

#include <gtest/gtest.h>

#include "core/testing/sync_test_fixture.hpp"

namespace marlinde::sync {
namespace {

using marlinde::testing::failure;

TEST(PasswordAuthFormTest, ReadsLoginAndSignUp) {
    auto login = parse_password_auth_form("state=s1&mode=login&email=+me%40example.com+&password=a+b%20c", "s1");
    ASSERT_TRUE(login) << login.error().joined();
    EXPECT_EQ(*login, (PasswordAuthForm{"me@example.com", "a b c", false}));

    // Empty pieces are skipped, a later field replaces an earlier one, and the
    // password and its confirmation are compared trimmed.
    auto sign_up = parse_password_auth_form(
        "&&mode=login&state=s1&mode=signup&email=me%40x.test&password=%20pw%20&password_confirm=pw&extra", "s1");
    ASSERT_TRUE(sign_up) << sign_up.error().joined();
    // "extra" is stored as a name with an empty value and no check asks for it, so an unknown
    // field does not fail the form.
    EXPECT_EQ(*sign_up, (PasswordAuthForm{"me@x.test", "pw", true}));
}

TEST(PasswordAuthFormTest, RefusesBrokenOrIncompleteForms) {
    struct Case {
        std::string body, message;
    };
    // The rows follow the order of the checks. The first five also lack a password, yet they
    // report the decoding fault because decoding comes first. "S1" and "Login" show that state and
    // mode are compared by letter case, and "+%20%09" is an e-mail of white space alone, which
    // counts as missing.
    const std::vector<Case> cases{
        {"state=s1&mode=login&email=a%4", "Cloud Sync password auth form has invalid encoding"},
        {"state=s1&mode=login&email=a%", "Cloud Sync password auth form has invalid encoding"},
        {"state=s1&mode=login&email=%zz", "decode Cloud Sync password auth percent escape"},
        {"state=s1&mode=login&em%zzail=a", "decode Cloud Sync password auth percent escape"},
        {"state=s1&mode=login&email=%FF", "decode Cloud Sync password auth form value"},
        {"mode=login&email=a&password=p", "Cloud Sync password auth state is required"},
        {"state=S1&mode=login&email=a&password=p", "Cloud Sync password auth state mismatch"},
        {"state=s1&mode=Login&email=a&password=p", "Cloud Sync password auth mode is invalid"},
        {"state=s1&mode=login&password=p", "Cloud Sync password auth email is required"},
        {"state=s1&mode=login&email=+%20%09&password=p", "Cloud Sync password auth email is required"},
        {"state=s1&mode=login&email=a", "Cloud Sync password auth password is required"},
        {"state=s1&mode=signup&email=a&password=p", "Cloud Sync password auth password_confirm is required"},
        {"state=s1&mode=signup&email=a&password=p&password_confirm=q",
         "Cloud Sync sign-up password confirmation does not match"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(parse_password_auth_form(c.body, "s1")), c.message) << c.body;
}

}  // namespace
}  // namespace marlinde::sync
