/*
 * Serves the test controls by matching a request against a table of handlers once its control
 * secret has been accepted. A handler that takes a JSON body goes through with_body, which decodes
 * the body into a small struct by way of that struct's json_record_spec and calls the handler's
 * lambda only if decoding succeeds. The lambda checks what the decoder cannot, calls the Backend
 * and turns the outcome into a Reply. Nothing that changes is kept here: users, tokens, faults and
 * the request log are all reached through the Backend passed in.
 */
#include "control_routes.hpp"

#include <optional>

#include <fmt/format.h>

#include "core/json/json_text.hpp"
#include "core/json/record_description.hpp"
#include "encoding.hpp"
#include "routes.hpp"

namespace marlinde::sync_backend {
namespace {

using json::field;

// `confirmed` is true unless the body says otherwise, so an email and a password alone make a user
// who can sign in at once.
struct NewUserBody {
    std::string email;
    std::string password;
    bool confirmed = true;
};
struct EmailBody {
    std::string email;
};
struct SignInBody {
    std::string email;
    std::string password;
};
struct UserIdBody {
    std::string user_id;
};
// Any text decodes into `tokens`; revoke_tokens is what limits it to its three words.
struct RevokeBody {
    std::string user_id;
    std::string tokens;
};
struct AuthorizeBody {
    std::string user_id;
    std::string code_challenge;
};
// The numbers are signed so that a negative one survives decoding and can be refused with a
// message of its own.
struct FaultBody {
    std::string kind;
    std::string route;
    std::int64_t status = 0;
    std::string body;
    std::int64_t delay_ms = 0;
    // Unset and 0 differ: unset acknowledges all events but the last, 0 acknowledges none.
    std::optional<std::int64_t> acks_kept;
    std::int64_t times = 1;
    std::int64_t rewind = 0;
    std::int64_t ack_server_seq = 0;
};
struct PageSizeBody {
    std::int64_t page_size = 0;
};

// Each of these overloads ties JSON member names to struct members. The spec is a function-local
// static, built on the first call, so the reference returned stays valid. A third argument to
// field() is the value used when the body leaves that member out; `email` and `password` have none
// and must be present.
const json::RecordSpec<NewUserBody>& json_record_spec(std::type_identity<NewUserBody>) {
    using R = NewUserBody;
    static const json::RecordSpec<R> spec{
        "NewUser",
        {field("email", &R::email), field("password", &R::password), field("confirmed", &R::confirmed, true)}};
    return spec;
}
const json::RecordSpec<EmailBody>& json_record_spec(std::type_identity<EmailBody>) {
    static const json::RecordSpec<EmailBody> spec{"Email", {field("email", &EmailBody::email)}};
    return spec;
}
const json::RecordSpec<SignInBody>& json_record_spec(std::type_identity<SignInBody>) {
    using R = SignInBody;
    static const json::RecordSpec<R> spec{"SignIn", {field("email", &R::email), field("password", &R::password)}};
    return spec;
}
const json::RecordSpec<UserIdBody>& json_record_spec(std::type_identity<UserIdBody>) {
    static const json::RecordSpec<UserIdBody> spec{"UserId", {field("userId", &UserIdBody::user_id)}};
    return spec;
}
// A body without `tokens` means "all", so {"userId":"u"} revokes access and refresh tokens alike.
const json::RecordSpec<RevokeBody>& json_record_spec(std::type_identity<RevokeBody>) {
    using R = RevokeBody;
    static const json::RecordSpec<R> spec{
        "Revoke", {field("userId", &R::user_id), field("tokens", &R::tokens, std::string("all"))}};
    return spec;
}
const json::RecordSpec<AuthorizeBody>& json_record_spec(std::type_identity<AuthorizeBody>) {
    using R = AuthorizeBody;
    static const json::RecordSpec<R> spec{"Authorize",
                                          {field("userId", &R::user_id), field("codeChallenge", &R::code_challenge)}};
    return spec;
}
// The defaults given here are the ones that count, not the struct's initializers: a body without
// `status` yields 503, the same as a default Fault, although FaultBody::status starts at 0.
// `acksKept` needs no default because its member is an optional.
const json::RecordSpec<FaultBody>& json_record_spec(std::type_identity<FaultBody>) {
    using R = FaultBody;
    static const json::RecordSpec<R> spec{"Fault",
                                          {
                                              field("kind", &R::kind),
                                              field("route", &R::route, std::string()),
                                              field("status", &R::status, std::int64_t{503}),
                                              field("body", &R::body, std::string()),
                                              field("delayMs", &R::delay_ms, std::int64_t{0}),
                                              field("acksKept", &R::acks_kept),
                                              field("times", &R::times, std::int64_t{1}),
                                              field("rewind", &R::rewind, std::int64_t{0}),
                                              field("ackServerSeq", &R::ack_server_seq, std::int64_t{0}),
                                          }};
    return spec;
}
const json::RecordSpec<PageSizeBody>& json_record_spec(std::type_identity<PageSizeBody>) {
    static const json::RecordSpec<PageSizeBody> spec{"PageSize", {field("pageSize", &PageSizeBody::page_size)}};
    return spec;
}

Reply done() { return json_reply("{}"); }
Reply refused(const Error& error) { return error_reply(400, "invalid_request", error.joined()); }

// For Backend calls that succeed without a value: an empty JSON object on success, otherwise a 400
// with the error's text.
Reply done_or_refused(const Result<void>& result) { return result ? done() : refused(result.error()); }

// Builds an object with a single text member: "code" and "abc" give {"code":"abc"}. The writer
// appends to `out`, so it has to be closed before `out` is returned.
std::string one_member(std::string_view name, std::string_view value) {
    std::string out;
    json::JsonObjectWriter object(out);
    object.string(name, value);
    object.close();
    return out;
}

// Reads the body as `T` and hands it to `act`.
template <class T, class Act>
Reply with_body(const Request& request, Act&& act) {
    // A body that is not valid JSON or lacks a required member ends here, so `act` never sees a
    // half-filled struct. `act` gets a reference to a local and must not keep it beyond the call.
    auto body = json::read_text<T>(request.body);
    if (!body) return bad_request(body.error());
    return act(*body);
}

Reply create_user(Backend& backend, const Request& request) {
    return with_body<NewUserBody>(request, [&](const NewUserBody& body) {
        // An address already in use comes back as an error and becomes a 400.
        auto user_id = backend.create_user(body.email, body.password, body.confirmed);
        return user_id ? json_reply(one_member("userId", *user_id)) : refused(user_id.error());
    });
}

Reply confirm_user(Backend& backend, const Request& request) {
    return with_body<EmailBody>(
        request, [&](const EmailBody& body) { return done_or_refused(backend.confirm_user(body.email)); });
}

Reply sign_in(Backend& backend, const Request& request) {
    return with_body<SignInBody>(request, [&](const SignInBody& body) {
        auto tokens = backend.sign_in(body.email, body.password);
        // Wrong credentials and an unconfirmed address both end here as a 400, before any of the
        // reply is written.
        if (!tokens) return refused(tokens.error());
        std::string out;
        json::JsonObjectWriter object(out);
        object.string("userId", tokens->user_id);
        object.string("accessToken", tokens->access_token);
        object.string("refreshToken", tokens->refresh_token);
        // Closing comes before the move below, since the writer works on `out` itself.
        object.close();
        return json_reply(std::move(out));
    });
}

Reply revoke_tokens(Backend& backend, const Request& request) {
    return with_body<RevokeBody>(request, [&](const RevokeBody& body) {
        // "all" sets both flags, "access" and "refresh" one each. Any other word, such as "some",
        // leaves both false and is refused before a token is touched.
        bool access = body.tokens == "access" || body.tokens == "all";
        bool refresh = body.tokens == "refresh" || body.tokens == "all";
        if (!access && !refresh) return refused(Error("tokens must be access, refresh or all"));
        if (access) backend.revoke_access_tokens(body.user_id);
        if (refresh) backend.revoke_refresh_tokens(body.user_id);
        return done();
    });
}

Reply expire_tokens(Backend& backend, const Request& request) {
    return with_body<UserIdBody>(request, [&](const UserIdBody& body) {
        backend.expire_access_tokens(body.user_id);
        return done();
    });
}

Reply authorize(Backend& backend, const Request& request) {
    return with_body<AuthorizeBody>(request, [&](const AuthorizeBody& body) {
        // The code stands for a finished sign-in: a client trades it at the token endpoint for
        // tokens by showing the verifier whose challenge was given here.
        auto code = backend.authorize(body.user_id, body.code_challenge);
        return code ? json_reply(one_member("code", *code)) : refused(code.error());
    });
}

Reply add_fault(Backend& backend, const Request& request) {
    return with_body<FaultBody>(request, [&](const FaultBody& body) {
        // Names are matched exactly against the table in faults.cpp, so "Status" is unknown while
        // "status" is found.
        auto kind = fault_kind_from_name(body.kind);
        if (!kind) return refused(Error(fmt::format("unknown fault kind {}", body.kind)));
        // Checked before the conversion to std::size_t below, where -1 would turn into a huge
        // count.
        if (body.delay_ms < 0 || (body.acks_kept && *body.acks_kept < 0))
            return refused(Error("delayMs and acksKept cannot be negative"));
        // The values are positional and follow the order of Fault's members: route, kind, status,
        // body, delay, acks_kept, times. A member added among them there has to be added here too.
        Fault fault{body.route,
                    *kind,
                    static_cast<int>(body.status),
                    body.body,
                    std::chrono::milliseconds(body.delay_ms),
                    std::nullopt,
                    static_cast<int>(body.times)};
        // Copied only when given, so that an absent count stays unset and does not become 0.
        if (body.acks_kept) fault.acks_kept = static_cast<std::size_t>(*body.acks_kept);
        fault.rewind = body.rewind;
        fault.ack_server_seq = body.ack_server_seq;
        // A route that does not fit the kind, or a rewind below 1, is refused by this call and
        // answered with a 400.
        return done_or_refused(backend.add_fault(std::move(fault)));
    });
}

Reply set_page_size(Backend& backend, const Request& request) {
    return with_body<PageSizeBody>(request, [&](const PageSizeBody& body) {
        // Has to precede the cast to an unsigned size; a negative page size would otherwise pass
        // as a very large one.
        if (body.page_size < 1) return refused(Error("pageSize must be at least 1"));
        return done_or_refused(backend.set_page_size(static_cast<std::size_t>(body.page_size)));
    });
}

Reply read_vault(Backend& backend, const Request& request) {
    // `userId` wins when both parameters are present, and `email` is looked up only without it. An
    // unknown email, or neither parameter, leaves this empty and gives a 404.
    std::optional<std::string> user_id;
    if (auto id = request.param("userId"))
        user_id = std::string(*id);
    else if (auto email = request.param("email"))
        user_id = backend.user_id_of(*email);
    if (!user_id) return error_reply(404, "not_found", "no such user");
    // A `userId` is not checked beforehand, so an unknown one shows up here and is answered with a
    // 404 as well.
    auto view = backend.vault(*user_id);
    if (!view) return error_reply(404, "not_found", view.error().message());
    return json_reply(vault_view_json(*view));
}

using Handler = Reply (*)(Backend&, const Request&);

// The handler is a plain function pointer, which lets the table be constexpr; lambdas in it
// therefore cannot capture anything.
struct ControlRoute {
    std::string_view method;
    std::string_view path;  // below the control prefix
    Handler handler;
};

// A path may occur once per method, as "/faults" does for POST and DELETE. Paths are compared
// whole, so the order of the entries does not matter.
constexpr ControlRoute kRoutes[] = {
    {"POST", "/users", create_user},
    {"POST", "/users/confirm", confirm_user},
    {"POST", "/sessions", sign_in},
    {"POST", "/tokens/revoke", revoke_tokens},
    {"POST", "/tokens/expire", expire_tokens},
    {"POST", "/authorize", authorize},
    {"POST", "/faults", add_fault},
    {"DELETE", "/faults",
     [](Backend& backend, const Request&) {
         backend.clear_faults();
         return done();
     }},
    {"POST", "/faults/release",
     [](Backend& backend, const Request&) {
         backend.release_held();
         return done();
     }},
    {"POST", "/page-size", set_page_size},
    {"GET", "/requests",
     [](Backend& backend, const Request&) { return json_reply(request_log_json(backend.requests())); }},
    {"DELETE", "/requests",
     [](Backend& backend, const Request&) {
         backend.clear_requests();
         return done();
     }},
    {"GET", "/vault", read_vault},
};

}  // namespace

// Expects a path that starts with kControlPath; the caller selects such requests before calling.
Reply handle_control(Backend& backend, const Request& request) {
    const std::string& secret = backend.options().control_secret;
    // With no secret configured, the answer is a 404 even for a path in the table, so the controls
    // look absent and not merely locked.
    if (secret.empty()) return error_reply(404, "not_found", "no such route");
    // The secret is checked before the path is looked up: without it, an unknown control path
    // gives 403 and not 404.
    if (!request.control_secret || !same_secret(*request.control_secret, secret))
        return error_reply(403, "forbidden", "the control secret is missing or wrong");
    // Cuts off the prefix, so that "/_control/users" is looked up as "/users". substr throws if
    // the path is shorter than the prefix.
    std::string_view path = request.path.substr(kControlPath.size());
    for (const ControlRoute& route : kRoutes) {
        if (route.path != path) continue;
        // A known path with the wrong method keeps searching and ends in the 404 below, as PUT on
        // "/users" does.
        if (route.method != request.method) continue;
        return route.handler(backend, request);
    }
    return error_reply(404, "not_found", "no such control route");
}

}  // namespace marlinde::sync_backend
