/*
 * Builds each reply the handlers send. Errors pass through error_reply, so a failure has one JSON
 * shape whatever its status, and no builder here sets a redirect target.
 */
#include "reply.hpp"

#include "core/json/json_text.hpp"

namespace marlinde::sync_backend {

Reply json_reply(std::string body, int status) { return Reply{status, std::move(body), "application/json", {}}; }

Reply error_reply(int status, std::string_view code, std::string_view message) {
    std::string out;
    json::JsonObjectWriter object(out);
    object.string("error", code);
    object.string("message", message);
    // Closed before `out` is moved, since the writer works on that string.
    object.close();
    return json_reply(std::move(out), status);
}

Reply bad_request(const Error& error) { return error_reply(400, "invalid_request", error.joined()); }

Reply html_reply(int status, std::string page) {
    return Reply{status, std::move(page), "text/html; charset=utf-8", {}};
}

}  // namespace marlinde::sync_backend
