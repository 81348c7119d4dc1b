#pragma once
// What the route handlers see of one HTTP request. The body and texts are
// views into the server's request, valid while it is handled.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace marlinde::sync_backend {

struct Request {
    std::string_view method;
    std::string_view path;
    std::string_view body;
    std::string_view content_type;
    std::optional<std::string_view> authorization;
    std::optional<std::string_view> apikey;
    std::optional<std::string_view> control_secret;
    const std::multimap<std::string, std::string>* params = nullptr;  // query and form fields, decoded

    // The first value of a query or form field.
    std::optional<std::string_view> param(std::string_view name) const {
        if (!params) return std::nullopt;
        auto it = params->find(std::string(name));
        if (it == params->end()) return std::nullopt;
        return it->second;
    }
    // The token of an "Authorization: Bearer <token>" header.
    std::optional<std::string_view> bearer_token() const {
        constexpr std::string_view kScheme = "Bearer ";
        if (!authorization || !authorization->starts_with(kScheme)) return std::nullopt;
        return authorization->substr(kScheme.size());
    }
    bool is_json() const {
        std::string_view type = content_type.substr(0, content_type.find(';'));
        return type == "application/json";
    }
};

}  // namespace marlinde::sync_backend
