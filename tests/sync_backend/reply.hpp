#pragma once
// One reply of the backend, built by the route handlers and written out by the
// server; kept apart from the HTTP library so the handlers stay plain.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::sync_backend {

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string location;  // a redirect's target, or empty
};

Reply json_reply(std::string body, int status = 200);
// {"error":<code>,"message":<message>}
Reply error_reply(int status, std::string_view code, std::string_view message);
// 400 for a body the record readers refuse, naming the reader's complaint.
Reply bad_request(const Error& error);
Reply html_reply(int status, std::string page);

}  // namespace marlinde::sync_backend
