/*
 * Splits an absolute URL into the scheme and host that the updater's address rule needs, then
 * applies that rule. Path, query, user information and port are not kept.
 */
#include "desktop_services/updates/update_url.hpp"

#include <algorithm>

#include "core/unicode.hpp"

namespace marlinde::updates {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<UrlParts> parse_absolute_url(std::string_view text) {
    // A scheme needs a leading letter, so text that starts with a colon or a digit counts as
    // relative.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0]) ||
        !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }))
        return Error("relative URL without a base");
    UrlParts out{to_lower_ascii(text.substr(0, colon)), {}};
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return Error("URL has no host");
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Drops user information up to the last "@": user:pw@host:8443 becomes host:8443.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (const auto port_colon = authority.rfind(':');
        port_colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        host = authority.substr(0, port_colon);
        const std::string_view port = authority.substr(port_colon + 1);
        // The length test comes before std::stoul, so the number is at most 99999 and cannot
        // overflow; 65535 passes, 65536 fails, and an empty port is accepted.
        if (!std::all_of(port.begin(), port.end(), is_digit) || port.size() > 5 ||
            (!port.empty() && std::stoul(std::string(port)) > 65535))
            return Error("invalid port number");
    }
    if (host.empty()) return Error("empty host");
    // Without the cast, bytes above 0x7F would be negative where char is signed and would be
    // refused as control characters.
    if (std::any_of(host.begin(), host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 ||
                   std::string_view("<>\\^`{|}%\"").find(c) != std::string_view::npos;
        }))
        return Error("invalid domain character");
    out.host = to_lower_ascii(host);
    return out;
}

// Compares exactly, so it relies on the lower-casing done by parse_absolute_url; the name
// "localhost" does not count as loopback.
bool is_secure_updater_url(const UrlParts& url, bool allow_loopback_http) {
    if (url.scheme == "https") return true;
    return allow_loopback_http && url.scheme == "http" && url.host == "127.0.0.1";
}

}  // namespace marlinde::updates
