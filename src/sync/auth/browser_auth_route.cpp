/*
 * Sorts a raw request into one of the listener's routes and checks it against the pending sign-in.
 * The request line is parsed first; a password POST is matched on its unparsed target and goes on
 * to the form parser, other methods than GET are ignored, and a GET target is split into path and
 * query. The start page is granted after its state has been compared here, whereas a callback's
 * code and state are handed on uncompared.
 */
#include "sync/auth/browser_auth_route.hpp"

#include <optional>

#include "sync/auth/http_request.hpp"

namespace marlinde::sync {

std::optional<std::string_view> request_body(std::string_view request) {
    auto end = find_request_head_end(request);
    if (!end) return std::nullopt;
    return request.substr(end->offset + end->length);
}

Result<BrowserAuthRoute> choose_browser_auth_route(std::string_view request, const BrowserAuthRequest& pending) {
    auto line = TRY(parse_request_line(request));
    if (line.method == "POST" && line.target == "/auth/password") {
        auto body = request_body(request);
        if (!body) return Error("Cloud Sync browser auth password request body is missing");
        return BrowserAuthRoute(TRY(parse_password_auth_form(*body, pending.state)));
    }
    if (line.method != "GET") return BrowserAuthRoute(IgnoredRoute{});

    auto target = TRY(context(parse_request_target(line.target), "parse Cloud Sync browser auth callback"));
    if (target.path == "/auth/start") {
        const std::string* state = nullptr;
        // The first "state" decides: "?state=a&state=b" compares "a".
        for (const auto& [name, value] : target.query) {
            if (name == "state") {
                state = &value;
                break;
            }
        }
        if (!state) return Error("Cloud Sync browser auth start missing state");
        if (!constant_time_equals(*state, pending.state)) return Error("Cloud Sync browser auth start state mismatch");
        return BrowserAuthRoute(StartPageRoute{});
    }
    if (target.path == "/auth/callback") {
        std::optional<std::string> code, state;
        // Later duplicates overwrite earlier ones, so "?code=a&code=b" yields "b".
        for (auto& [name, value] : target.query) {
            if (name == "code")
                code = std::move(value);
            else if (name == "state")
                state = std::move(value);
        }
        if (!state) return Error("Cloud Sync browser auth callback missing state");
        if (!code) return Error("Cloud Sync browser auth callback missing code");
        return BrowserAuthRoute(CallbackRoute{std::move(*code), std::move(*state)});
    }
    return BrowserAuthRoute(IgnoredRoute{});
}

}  // namespace marlinde::sync
