/*
 * The helpers differ in path prefix, headers and body encoding, and all end in send, which opens a
 * new connection for each request. No cookies or tokens are kept between calls, so a test passes
 * credentials every time.
 */
#include "http_client.hpp"

#include <httplib.h>

#include "sync_backend/encoding.hpp"

namespace marlinde::sync_backend::testing {

// With exceptions turned off, a body that does not parse, including the empty one of a failed
// request, gives a discarded value.
nlohmann::json HttpReply::json() const { return nlohmann::json::parse(body, nullptr, false); }

HttpReply HttpClient::send(std::string_view method, std::string_view target, std::string_view body,
                           std::string_view content_type, const Headers& headers) const {
    httplib::Client client("127.0.0.1", port_);
    // Leaves room for replies the backend delays on purpose, yet ends a request that is never
    // answered.
    client.set_read_timeout(30, 0);
    httplib::Request request;
    request.method = std::string(method);
    request.path = std::string(target);
    for (const auto& [name, value] : headers) request.set_header(name, value);
    if (!content_type.empty()) request.set_header("Content-Type", std::string(content_type));
    request.body = std::string(body);
    httplib::Result result = client.send(request);
    // A refused connection, a timeout or a dropped reply all end as status 0. Redirects are not
    // followed by default, so a test sees the 3xx status and its Location.
    if (!result) return {};
    return HttpReply{result->status, result->body, result->get_header_value("Content-Type"),
                     result->get_header_value("Location")};
}

HttpReply HttpClient::get(std::string_view target, const Headers& headers) const {
    return send("GET", target, "", "", headers);
}

HttpReply HttpClient::sync(std::string_view endpoint, const nlohmann::json& body, std::string_view access_token) const {
    return sync_text(endpoint, body.dump(), access_token);
}

// Takes the body as text, so a test can send malformed JSON that a json value could not hold.
HttpReply HttpClient::sync_text(std::string_view endpoint, std::string_view body, std::string_view access_token) const {
    return send("POST", "/functions/v1/" + std::string(endpoint), body, "application/json",
                {{"Authorization", "Bearer " + std::string(access_token)}});
}

HttpReply HttpClient::auth(std::string_view path, const nlohmann::json& body, std::string_view client_key) const {
    std::string key(client_key);
    return send("POST", "/auth/v1/" + std::string(path), body.dump(), "application/json",
                {{"apikey", key}, {"Authorization", "Bearer " + key}});
}

HttpReply HttpClient::post_form(std::string_view target, const std::map<std::string, std::string>& fields) const {
    std::string body;
    for (const auto& [name, value] : fields) {
        // The separator goes before every field but the first: {a: 1, b: 2} becomes "a=1&b=2", in
        // the map's key order.
        if (!body.empty()) body += '&';
        body += percent_encode(name) + "=" + percent_encode(value);
    }
    return send("POST", target, body, "application/x-www-form-urlencoded");
}

HttpReply HttpClient::control(std::string_view method, std::string_view path, const nlohmann::json& body,
                              std::string_view secret) const {
    // A null body is sent as empty, since dumping it would send the text "null".
    return send(method, "/_control" + std::string(path), body.is_null() ? "" : body.dump(), "application/json",
                {{"X-Control-Secret", std::string(secret)}});
}

}  // namespace marlinde::sync_backend::testing
