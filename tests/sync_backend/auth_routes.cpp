/*
 * Answers the authentication routes with JSON. handle_auth_route checks method, API key and
 * content type, then picks a handler by route name; the handler parses its body, calls the
 * accounts under the backend's lock, and turns the result into a session or a refusal. A body that
 * does not parse is answered before the lock is taken.
 */
#include "auth_routes.hpp"

#include "core/json/json_text.hpp"
#include "encoding.hpp"
#include "wire_records.hpp"

namespace marlinde::sync_backend {
namespace {

// Carries the accounts' own status and code in the error and error_description fields.
Reply refused(const AuthRefusal& refusal) {
    std::string out;
    json::JsonObjectWriter object(out);
    object.string("error", refusal.code);
    object.string("error_description", refusal.message);
    object.close();
    return json_reply(std::move(out), refusal.status);
}

Reply session_reply(const AuthResult<Session>& session) {
    if (!session) return refused(session.error());
    return json_reply(session_json(*session));
}

// Appends to the given text, so it serves both as a whole reply in sign_up and as the nested user
// of a session.
void append_user(const User& user, std::string& out) {
    json::JsonObjectWriter object(out);
    object.string("id", user.id);
    object.string("aud", "authenticated");
    object.string("role", "authenticated");
    object.string("email", user.email);
    object.close();
}

Reply password_grant(Backend& backend, const Request& request) {
    auto body = json::read_text<PasswordBody>(request.body);
    if (!body) return bad_request(body.error());
    // The temporary lock lives until the end of the full statement, so it covers the sign-in and
    // the building of the reply; the other two grants work the same way.
    return session_reply(backend.lock()->accounts.sign_in(body->email, body->password));
}

Reply refresh_grant(Backend& backend, const Request& request) {
    auto body = json::read_text<RefreshBody>(request.body);
    if (!body) return bad_request(body.error());
    return session_reply(backend.lock()->accounts.refresh(body->refresh_token));
}

Reply pkce_grant(Backend& backend, const Request& request) {
    auto body = json::read_text<PkceBody>(request.body);
    if (!body) return bad_request(body.error());
    return session_reply(backend.lock()->accounts.exchange_code(body->auth_code, body->code_verifier));
}

// With confirmation required the service answers with the new user alone and
// no session; otherwise with a session, as a password grant would.
Reply sign_up(Backend& backend, const Request& request) {
    // The parameter may be absent, but if given it must equal this one address exactly. It is
    // checked before the body is read, so a refused address creates no user.
    auto redirect_to = request.param("redirect_to");
    if (redirect_to && *redirect_to != backend.api_base_url() + "/auth-confirmed")
        return refused({400, "validation_failed", "redirect_to is not an allowed address"});
    auto body = json::read_text<PasswordBody>(request.body);
    if (!body) return bad_request(body.error());

    bool confirm_first = backend.options().signup_requires_confirmation;
    // Held to the end of the function, so no other request gets between adding the user and
    // issuing the session.
    auto state = backend.lock();
    // The third argument marks the user as confirmed. With confirmation required it is false, and
    // password sign-ins are refused until the address is confirmed.
    auto user = state->add_user(body->email, body->password, !confirm_first, backend.options().first_server_seq);
    if (!user) return refused(user.error());
    if (!confirm_first) return json_reply(session_json(state->accounts.issue_session(*user)));
    std::string out;
    append_user(*user, out);
    return json_reply(std::move(out));
}

}  // namespace

std::string session_json(const Session& session) {
    std::string out;
    json::JsonObjectWriter object(out);
    object.string("access_token", session.access_token);
    object.string("token_type", "bearer");
    object.integer("expires_in", session.expires_in);
    object.integer("expires_at", session.expires_at);
    object.string("refresh_token", session.refresh_token);
    // The nested object is written straight into the member's place and has to be complete before
    // the outer one closes.
    append_user(session.user, object.member("user"));
    object.close();
    return out;
}

// The first failing check decides: a GET without a key gets 405, not 401.
Reply handle_auth_route(Backend& backend, std::string_view route, const Request& request) {
    if (request.method != "POST") return error_reply(405, "method_not_allowed", "the service's routes take POST");
    // A missing key and a wrong one get the same answer.
    if (!request.apikey || !same_secret(*request.apikey, backend.options().client_key))
        return error_reply(401, "unauthorized", "Invalid API key");
    if (!request.is_json()) return error_reply(415, "unsupported_media_type", "the body must be application/json");
    if (route == "signup") return sign_up(backend, request);
    // Token routes arrive with the grant type after the colon.
    if (route == "token:password") return password_grant(backend, request);
    if (route == "token:refresh_token") return refresh_grant(backend, request);
    if (route == "token:pkce") return pkce_grant(backend, request);
    // Reached by every other route name, not just by unknown token grants.
    return refused({400, "unsupported_grant_type", "grant_type is not supported"});
}

}  // namespace marlinde::sync_backend
