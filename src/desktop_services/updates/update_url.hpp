#pragma once
// The URLs the updater fetches: the feed endpoint and the package. Both must
// be absolute HTTPS URLs; plain HTTP to the loopback address is allowed only
// where a test asks for it.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde::updates {

struct UrlParts {
    std::string scheme;  // lower-cased
    std::string host;    // lower-cased
};

// Fails with the reason the text is not an absolute URL with a host.
Result<UrlParts> parse_absolute_url(std::string_view text);

// HTTPS, or HTTP to 127.0.0.1 when `allow_loopback_http`.
bool is_secure_updater_url(const UrlParts& url, bool allow_loopback_http);

}  // namespace marlinde::updates
