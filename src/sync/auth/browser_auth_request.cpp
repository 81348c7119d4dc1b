/*
 * Prepares one browser sign-in. The verifier, state and redirect URI go into a builder that checks
 * them and returns a request holding all three beside the authorization URL. That URL carries a
 * hash of the verifier, never the verifier itself, so the request must be kept until the code is
 * exchanged. The start URL is later derived from the stored redirect URI and state.
 */
#include "sync/auth/browser_auth_request.hpp"

#include <fmt/format.h>

#include "core/assets/base64.hpp"
#include "core/assets/sha256.hpp"
#include "core/ids.hpp"
#include "core/unicode.hpp"
#include "sync/auth/supabase_auth.hpp"

namespace marlinde::sync {
namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";
constexpr std::string_view kCallbackPath = "/auth/callback";
constexpr char kUpperHex[] = "0123456789ABCDEF";

bool is_ascii_alphanumeric(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Taking the byte as unsigned keeps both nibbles within 0 to 15, the range of the digit table: "/"
// is 0x2F and gives "%2F".
void append_escape(std::string& out, unsigned char c) {
    out.push_back('%');
    out.push_back(kUpperHex[c >> 4]);
    out.push_back(kUpperHex[c & 0x0f]);
}

std::string_view without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string new_browser_auth_state() { return make_uuid_v4(); }

std::string new_browser_auth_code_verifier() { return make_uuid_v4() + make_uuid_v4(); }

std::string browser_auth_redirect_uri(int port) { return fmt::format("http://127.0.0.1:{}/auth/callback", port); }

Result<BrowserAuthRequest> build_browser_auth_request(const SyncBackendConfig& config, std::string_view state,
                                                      std::string_view code_verifier, std::string_view redirect_uri) {
    if (trim_white_space(state).empty()) return Error("browser auth state cannot be empty");
    if (trim_white_space(code_verifier).size() < 8) return Error("browser auth code verifier is too short");
    if (!redirect_uri.starts_with(kLoopbackPrefix))
        return Error("browser auth redirect URI must use loopback localhost");

    BrowserAuthRequest request;
    request.authorization_url = fmt::format(
        "{}/auth-browser-start?state={}&redirect_uri={}&code_challenge={}&code_challenge_method=S256",
        without_trailing_slashes(config.api_base_url), percent_encode_query_value(state),
        percent_encode_query_value(redirect_uri), percent_encode_query_value(pkce_code_challenge(code_verifier)));
    request.state = state;
    request.code_verifier = code_verifier;
    request.redirect_uri = redirect_uri;
    return request;
}

std::string browser_auth_start_url(const BrowserAuthRequest& request) {
    std::string_view origin = request.redirect_uri;
    if (origin.ends_with(kCallbackPath)) origin.remove_suffix(kCallbackPath.size());
    return std::string(origin) + "/auth/start?state=" + form_urlencode_value(request.state);
}

std::string pkce_code_challenge(std::string_view code_verifier) {
    auto digest =
        sha256_digest(ByteView(reinterpret_cast<const std::uint8_t*>(code_verifier.data()), code_verifier.size()));
    // A digest of 32 bytes encodes to 44 characters, the last being one "=". Dropping it and
    // swapping "+" and "/" leaves 43 characters that need no escaping in a query.
    std::string text = encode_base64(digest);
    while (text.ends_with('=')) text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::string form_urlencode_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works byte by byte, so a two-byte character such as "é" becomes two escapes, "%C3%A9".
    for (unsigned char c : text) {
        if (is_ascii_alphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out.push_back(static_cast<char>(c));
        else if (c == ' ')
            out.push_back('+');
        else
            append_escape(out, c);
    }
    return out;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Differences are gathered with OR so that a later equal byte cannot clear an earlier
    // mismatch: "c" against "d" leaves 0x07.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    // The volatile read keeps the compiler from ending the loop at the first difference.
    volatile unsigned char result = difference;
    return result == 0;
}

}  // namespace marlinde::sync
