#pragma once
// Plain HTTP requests to a running test backend, for its own tests: the
// requests a sync client, the authentication client, a browser or a test
// controller would make, built by hand.
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace marlinde::sync_backend::testing {

struct HttpReply {
    int status = 0;  // 0: no reply at all
    std::string body;
    std::string content_type;
    std::string location;

    nlohmann::json json() const;  // the body parsed; discarded when it is no JSON
};

using Headers = std::map<std::string, std::string>;

class HttpClient {
public:
    explicit HttpClient(int port) : port_(port) {}

    HttpReply send(std::string_view method, std::string_view target, std::string_view body,
                   std::string_view content_type, const Headers& headers = {}) const;
    HttpReply get(std::string_view target, const Headers& headers = {}) const;

    // POST to /functions/v1/<endpoint> with the token as Bearer.
    HttpReply sync(std::string_view endpoint, const nlohmann::json& body, std::string_view access_token) const;
    HttpReply sync_text(std::string_view endpoint, std::string_view body, std::string_view access_token) const;
    // POST to /auth/v1/<path> with the client key as the service expects it.
    HttpReply auth(std::string_view path, const nlohmann::json& body, std::string_view client_key) const;
    // A browser's form post.
    HttpReply post_form(std::string_view target, const std::map<std::string, std::string>& fields) const;
    // A control request with the secret.
    HttpReply control(std::string_view method, std::string_view path, const nlohmann::json& body,
                      std::string_view secret) const;

private:
    int port_;
};

}  // namespace marlinde::sync_backend::testing
