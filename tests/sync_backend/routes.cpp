/*
 * Maps request paths to route names and tells which names exist. Both directions rest on the same
 * endpoint table, so a new sync endpoint is added there once; the browser pages are also spelled
 * out in route_of.
 */
#include "routes.hpp"

#include <algorithm>
#include <array>

namespace marlinde::sync_backend {
namespace {

constexpr std::array<std::string_view, 8> kSyncEndpoints = {
    "sync-bootstrap",    "sync-push",         "sync-pull",      "sync-ack",
    "sync-snapshot-put", "sync-snapshot-get", "sync-asset-put", "sync-asset-get",
};
constexpr std::array<std::string_view, 6> kOtherRoutes = {
    "token:password", "token:refresh_token", "token:pkce", "signup", "auth-browser-start", "auth-browser-authorize",
};

// The rest of `path` after `prefix` and "/", or empty.
std::string_view below(std::string_view path, std::string_view prefix) {
    // The size test comes before the index, which keeps path[prefix.size()] in range.
    // "/functions/v1/" is 14 characters against a prefix of 13, so it has nothing below it and
    // gives empty.
    if (!path.starts_with(prefix) || path.size() <= prefix.size() + 1 || path[prefix.size()] != '/') return {};
    return path.substr(prefix.size() + 1);
}

}  // namespace

bool is_sync_endpoint(std::string_view name) { return std::ranges::find(kSyncEndpoints, name) != kSyncEndpoints.end(); }

bool is_route_name(std::string_view name) {
    return is_sync_endpoint(name) || std::ranges::find(kOtherRoutes, name) != kOtherRoutes.end();
}

std::string route_of(std::string_view path, std::string_view grant_type) {
    if (std::string_view name = below(path, kFunctionsPath); !name.empty()) {
        if (is_sync_endpoint(name) || name == "auth-browser-start" || name == "auth-browser-authorize")
            return std::string(name);
        return {};
    }
    std::string_view name = below(path, kAuthPath);
    if (name == "signup") return "signup";
    // The grant type is not checked here: an absent one gives "token:", which is_route_name
    // refuses.
    if (name == "token") return "token:" + std::string(grant_type);
    return {};
}

bool is_control_path(std::string_view path) { return path == kControlPath || !below(path, kControlPath).empty(); }

}  // namespace marlinde::sync_backend
