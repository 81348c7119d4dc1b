#pragma once
// The authentication service's routes under /auth/v1: the password,
// refresh-token and PKCE grants of "token" and "signup". Each needs the
// client key in the "apikey" header; replies use the service's snake_case
// names.
#include <string_view>

#include "backend.hpp"
#include "reply.hpp"
#include "request.hpp"

namespace marlinde::sync_backend {

// `route` is "token:<grant type>" or "signup".
Reply handle_auth_route(Backend& backend, std::string_view route, const Request& request);

// The service's token reply for a session.
std::string session_json(const Session& session);

}  // namespace marlinde::sync_backend
