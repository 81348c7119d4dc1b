#pragma once
// The browser sign-in pages of the backend. "auth-browser-start" takes the
// sign-in request's query (state, loopback redirect URI, S256 code challenge)
// and shows a sign-in form; posting it to "auth-browser-authorize" with the
// account's e-mail and password redirects the browser to the redirect URI
// with a one-time code and the state, for the PKCE grant.
#include "backend.hpp"
#include "reply.hpp"
#include "request.hpp"

namespace marlinde::sync_backend {

Reply serve_browser_start(Backend& backend, const Request& request);
Reply serve_browser_authorize(Backend& backend, const Request& request);

}  // namespace marlinde::sync_backend
