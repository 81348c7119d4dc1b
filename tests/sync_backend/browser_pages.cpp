/*
 * Serves the browser sign-in as two requests with no server-side state between them. The start
 * page puts the checked query into hidden form fields, and the posted form goes through the same
 * read_query again, since the browser could send anything. Only after the password is accepted is
 * a code issued for the challenge and sent back with the state in a redirect.
 */
#include "browser_pages.hpp"

#include <algorithm>
#include <expected>
#include <string>

#include "core/html_text.hpp"
#include "encoding.hpp"

namespace marlinde::sync_backend {
namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

struct SignInQuery {
    std::string state;
    std::string redirect_uri;
    std::string code_challenge;
};

// An S256 challenge is a SHA-256 hash in URL-safe base64 without padding: 256 bits at 6 bits per
// character need 43 characters. Padded or standard base64 text is refused.
bool is_s256_challenge(std::string_view text) {
    auto url_safe = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    return text.size() == 43 && std::ranges::all_of(text, url_safe);
}

// Codes go only to a listener on this machine, never to another host.
std::expected<SignInQuery, std::string> read_query(const Request& request) {
    // A missing parameter becomes an empty string, so missing and empty values fail the same
    // checks. The values are copied and do not depend on the request afterwards.
    SignInQuery query{std::string(request.param("state").value_or("")),
                      std::string(request.param("redirect_uri").value_or("")),
                      std::string(request.param("code_challenge").value_or(""))};
    if (query.state.empty()) return std::unexpected("state is required");
    if (!query.redirect_uri.starts_with(kLoopbackPrefix))
        return std::unexpected("redirect_uri must be an address on 127.0.0.1");
    // A missing method compares unequal to "S256" and is refused too; there is no default.
    if (request.param("code_challenge_method") != "S256") return std::unexpected("code_challenge_method must be S256");
    if (!is_s256_challenge(query.code_challenge)) return std::unexpected("code_challenge must be an S256 challenge");
    return query;
}

// Escapes the title but inserts `content` as markup, so callers must escape any text they put into
// it.
std::string page(std::string_view title, std::string_view content) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + html_text(title) +
           "</title></head><body><h1>" + html_text(title) + "</h1>" + std::string(content) + "</body></html>";
}

// Only the value is escaped. The name goes in as it is and must be a plain literal.
std::string hidden(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + html_text(value) + "\">";
}

// Used for the first display and again after a failed sign-in, where `alert` holds the message; an
// empty alert adds no paragraph. The method can be written as a constant because read_query
// accepts no other.
Reply sign_in_form(int status, const SignInQuery& query, std::string_view alert) {
    std::string content;
    if (!alert.empty()) content += "<p role=\"alert\">" + html_text(alert) + "</p>";
    content += "<form method=\"post\" action=\"auth-browser-authorize\">";
    content += hidden("state", query.state) + hidden("redirect_uri", query.redirect_uri) +
               hidden("code_challenge", query.code_challenge) + hidden("code_challenge_method", "S256");
    content += "<label>Email <input name=\"email\" type=\"email\" autocomplete=\"email\" required></label>";
    content +=
        "<label>Password <input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
        "required></label>";
    content += "<button type=\"submit\">Sign in</button></form>";
    return html_reply(status, page("Sign in to Marlinde Cloud Sync", content));
}

Reply refused_query(const std::string& message) {
    return html_reply(400, page("Sign-in request refused", "<p>" + html_text(message) + "</p>"));
}

}  // namespace

// The backend is unnamed because this page touches no accounts and takes no lock.
Reply serve_browser_start(Backend&, const Request& request) {
    if (request.method != "GET") return error_reply(405, "method_not_allowed", "the start page takes GET");
    auto query = read_query(request);
    if (!query) return refused_query(query.error());
    return sign_in_form(200, *query, {});
}

Reply serve_browser_authorize(Backend& backend, const Request& request) {
    if (request.method != "POST") return error_reply(405, "method_not_allowed", "the sign-in form takes POST");
    auto query = read_query(request);
    if (!query) return refused_query(query.error());

    std::string email(request.param("email").value_or(""));
    std::string password(request.param("password").value_or(""));
    // Taken after the query checks and held to the end, so the account cannot change between
    // checking the password and issuing the code.
    auto state = backend.lock();
    auto user = state->accounts.authenticate(email, password);
    // Shows the form again with the same hidden fields, so the user can retry without starting
    // over in the application.
    if (!user) return sign_in_form(401, *query, user.error().message);
    std::string code = state->accounts.issue_code(*user, query->code_challenge);

    // A 303 makes the browser fetch the redirect URI with GET, so the posted password is not sent
    // on to it.
    Reply reply = html_reply(303, page("Signed in", "<p>Returning to Marlinde.</p>"));
    // A redirect URI ending in "/cb" gets "?code=", while one ending in "/cb?x=1" gets "&code=".
    // Encoding keeps an "&" in the state from starting a new parameter.
    reply.location = query->redirect_uri + (query->redirect_uri.find('?') == std::string::npos ? "?" : "&") +
                     "code=" + percent_encode(code) + "&state=" + percent_encode(query->state);
    return reply;
}

}  // namespace marlinde::sync_backend
