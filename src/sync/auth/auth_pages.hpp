#pragma once
// What the sign-in listener answers: its two HTML pages and the exact
// response heads. Every response closes the connection.
#include <string>
#include <string_view>

#include "sync/auth/browser_auth_request.hpp"

namespace marlinde::sync {

inline constexpr std::string_view kEmptyResponse =
    "HTTP/1.1 204 No Content\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
// A request for another host than the listener's own address (DNS rebinding).
inline constexpr std::string_view kForbiddenResponse =
    "HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
inline constexpr std::string_view kTooLargeResponse =
    "HTTP/1.1 413 Payload Too Large\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";

// The sign-in and sign-up form, posting to the listener's "/auth/password".
std::string render_start_page(const BrowserAuthRequest& request);
// A minimal page: the title as its heading, the message as a paragraph.
std::string render_result_page(std::string_view title, std::string_view message);
// The 200 response carrying an HTML page.
std::string html_response(std::string_view page);

}  // namespace marlinde::sync
