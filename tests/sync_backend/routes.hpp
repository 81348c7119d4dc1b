#pragma once
// The backend's addresses: the sync endpoints and browser sign-in pages under
// the functions prefix, the authentication service under its own, and the
// test controls under a prefix of their own. Requests are named by route for
// the request log and the fault switches.
#include <string>
#include <string_view>

namespace marlinde::sync_backend {

inline constexpr std::string_view kFunctionsPath = "/functions/v1";  // the API base URL's path
inline constexpr std::string_view kAuthPath = "/auth/v1";
inline constexpr std::string_view kControlPath = "/_control";

// "sync-bootstrap" ... "sync-asset-get", "token:password", "token:refresh_token",
// "token:pkce", "signup", "auth-browser-start", "auth-browser-authorize".
bool is_route_name(std::string_view name);
bool is_sync_endpoint(std::string_view name);

// The route of a request path (the token route takes its grant type); empty
// when the path names none.
std::string route_of(std::string_view path, std::string_view grant_type);

bool is_control_path(std::string_view path);

}  // namespace marlinde::sync_backend
