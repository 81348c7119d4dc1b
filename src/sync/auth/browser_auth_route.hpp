#pragma once
// What one request to the sign-in listener asks for: the start page, nothing
// (answered 204), the return of the backend's sign-in with a code, or the
// password form. Methods and paths are compared exactly.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "sync/auth/browser_auth_request.hpp"
#include "sync/auth/password_form.hpp"

namespace marlinde::sync {

struct StartPageRoute {};
struct IgnoredRoute {};
struct CallbackRoute {
    std::string code;
    std::string state;
};

using BrowserAuthRoute = std::variant<StartPageRoute, IgnoredRoute, CallbackRoute, PasswordAuthForm>;

// `request` is the whole request text (UTF-8); `pending` the sign-in in progress.
Result<BrowserAuthRoute> choose_browser_auth_route(std::string_view request, const BrowserAuthRequest& pending);

// The body: everything after the first "\r\n\r\n", or after the first "\n\n" when there is none.
std::optional<std::string_view> request_body(std::string_view request);

}  // namespace marlinde::sync
