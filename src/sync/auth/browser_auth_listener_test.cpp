/*
 * Drives the real listener over loopback connections, with fakes for the authentication service,
 * the token store and the status emitter, and a real database file. begin() starts a sign-in
 * together with its listener; a test then sends requests and checks the answer, whether the
 * listener ended, and what reached the fakes, the database and the pending cell. Tests that expect
 * an end call expect_ended() before looking at those effects. The fixture keeps one pending cell
 * for all sign-ins of a test, which lets the tests show which endings clear it and which leave it.
 */
#include "sync/auth/browser_auth_listener.hpp"

#include <gtest/gtest.h>

#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/testing/log_capture.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "sync/testing/begun_sign_in.hpp"
#include "sync/testing/fake_browser_auth_grants.hpp"
#include "sync/testing/memory_token_store.hpp"
#include "sync/testing/recording_sync_status_emitter.hpp"

namespace marlinde::sync {
namespace {

using namespace std::chrono_literals;
using Call = testing::FakeBrowserAuthGrants::Call;
using testing::RawClient;

class BrowserAuthListenerTest : public marlinde::testing::SyncStoreTest {
protected:
    // Shorter than a real sign-in's, yet far past what a step of these tests
    // takes on a heavily loaded machine.
    static BrowserAuthListenerLimits fast_limits() {
        // The size and connection limits keep their defaults; the oversized requests below count
        // on the 65,536 bytes.
        BrowserAuthListenerLimits limits;
        limits.time_limit = 10min;
        limits.idle_limit = 5s;
        return limits;
    }

    // A new sign-in with its listener on the fakes and the test's database.
    std::unique_ptr<testing::BegunSignIn> begin_sign_in(BrowserAuthListenerLimits limits = fast_limits()) {
        // limits is captured by value, while the fixture's members are reached through this.
        // Sign-ins begun here share pending_, so a later one takes the earlier one's place in it.
        return std::make_unique<testing::BegunSignIn>(
            config_, pending_, [&, limits](BrowserAuthSocket socket, const BrowserAuthRequest& request) {
                // open_store opens a connection of its own to the file on each attempt; the tests
                // read the result back through the fixture's store_.
                return BrowserAuthListenerSetup{
                    std::move(socket), pending_,
                    request.state,     grants_,
                    tokens_,           [path = tmp_ / "marlinde.sqlite"] { return open_local_store_at(path); },
                    emitter_,          limits};
            });
    }
    void begin(BrowserAuthListenerLimits limits = fast_limits()) {
        // Drops the previous sign-in before the next begins. With the assignment alone, the old
        // one would live until the new one was complete and the two would overlap.
        sign_in_.reset();
        sign_in_ = begin_sign_in(limits);
    }

    const BrowserAuthRequest& request() const { return sign_in_->request(); }
    int port() const { return sign_in_->port(); }
    std::string host_header() const { return sign_in_->host_header(); }
    std::string start_target() const { return sign_in_->start_target(); }
    std::string get(const std::string& target) { return sign_in_->get(target); }
    std::string post_form(const std::string& form, bool one_byte_at_a_time = false) {
        return sign_in_->post_form(form, one_byte_at_a_time);
    }
    std::string exchange(const std::string& bytes) { return sign_in_->exchange(bytes); }
    bool ended_within(std::chrono::milliseconds wait) { return sign_in_->ended_within(wait); }
    void expect_ended() { sign_in_->expect_ended(); }

    std::string login_form(const std::string& state) {
        return "state=" + form_urlencode_value(state) + "&mode=login&email=me%40example.com&password=secret+1";
    }

    SyncBackendConfig config_{"local-override", "https://api.example.test", "https://auth.example.test", "key"};
    // Shared with the listener, so a test can set up a failure before begin() and read the
    // recorded calls afterwards.
    std::shared_ptr<testing::FakeBrowserAuthGrants> grants_ = std::make_shared<testing::FakeBrowserAuthGrants>();
    std::shared_ptr<testing::MemoryTokenStore> tokens_ = std::make_shared<testing::MemoryTokenStore>();
    std::shared_ptr<testing::RecordingSyncStatusEmitter> emitter_ =
        std::make_shared<testing::RecordingSyncStatusEmitter>();
    // The one cell that the listeners of a test look up and clear; a test reads it to learn
    // whether the sign-in is still pending.
    SharedPendingBrowserAuth pending_ = make_pending_browser_auth_cell();
    std::unique_ptr<testing::BegunSignIn> sign_in_;
};

// The whole password path: the start page, the posted form, the stored tokens and account, the
// emitted status and the cleared pending sign-in.
TEST_F(BrowserAuthListenerTest, ServesTheStartPageAndThenSignsInFromAFormSentOneByteAtATime) {
    marlinde::testing::LogCapture logs;
    begin();
    ASSERT_EQ(start_target(), "/auth/start?state=" + request().state);

    std::string page = get(start_target());
    // The expected length is taken from the body received, so the page's text can change without
    // breaking this.
    ASSERT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: " +
                                 std::to_string(testing::response_body(page).size()) + "\r\nconnection: close\r\n\r\n"))
        << page;
    EXPECT_NE(page.find("action=\"http://127.0.0.1:" + std::to_string(port()) + "/auth/password\""), std::string::npos);
    EXPECT_NE(page.find("name=\"state\" value=\"" + request().state + "\""), std::string::npos);
    EXPECT_EQ(get(start_target()).substr(0, 15), "HTTP/1.1 200 OK");  // as often as asked

    // Sent byte by byte, the head's closing blank line can be split across reads, which is the
    // case the listener's three-byte step back is there for.
    std::string done = post_form(login_form(request().state), true);
    EXPECT_NE(done.find("<h1>Cloud Sync sign-in complete</h1>"), std::string::npos) << done;
    EXPECT_NE(done.find("<p>You can return to Marlinde.</p>"), std::string::npos);
    expect_ended();

    // The recorded values are the decoded ones: %40 has become "@" and the plus sign a blank.
    EXPECT_EQ(grants_->calls(), (std::vector<Call>{{"password", "me@example.com", "secret 1"}}));
    EXPECT_EQ(tokens_->entries.at("user_1"), (SyncTokenPair{"access-1", "refresh-1"}));
    auto state = load_sync_state(store_);
    EXPECT_TRUE(state->signed_in);
    EXPECT_EQ(state->account_email, "me@example.com");
    // One status for the attempt, though three requests were answered.
    ASSERT_EQ(emitter_->emitted().size(), 1u);
    EXPECT_TRUE(emitter_->emitted()[0].signed_in);
    EXPECT_EQ(marlinde::testing::failure(copy_pending_browser_auth(*pending_)), kBrowserAuthNotStartedMessage);

    // Neither the password nor the state reaches the log.
    for (const auto& record : logs.records()) {
        EXPECT_EQ(record.message.find("secret"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(request().state), std::string::npos) << record.message;
    }
    // The completion line is the last one at Info level, so nothing at that level follows it.
    EXPECT_EQ(logs.at(LogLevel::Info).back().message, "Cloud Sync browser auth completed");
}

// The path of a browser returning from the backend with a code instead of posting the form.
TEST_F(BrowserAuthListenerTest, CallbackExchangesTheCodeWithTheVerifier) {
    begin();
    // A state given twice: the later one counts on the callback.
    std::string done = get("/auth/callback?state=other&code=the%2Bcode&state=" + request().state);
    EXPECT_NE(done.find("Cloud Sync sign-in complete"), std::string::npos) << done;
    expect_ended();
    // "%2B" arrives as a literal plus sign, and the verifier comes from the pending request, since
    // the query does not carry one.
    EXPECT_EQ(grants_->calls(), (std::vector<Call>{{"pkce", "the+code", request().code_verifier}}));
    EXPECT_TRUE(load_sync_state(store_)->signed_in);

    // A second callback (a reload) finds neither the listener nor a pending sign-in.
    EXPECT_FALSE(RawClient(port()).connected());
    EXPECT_EQ(marlinde::testing::failure(copy_pending_browser_auth(*pending_)), kBrowserAuthNotStartedMessage);
}

// What matches no route is answered with an empty 204 and costs the sign-in nothing.
TEST_F(BrowserAuthListenerTest, AnswersOtherRequestsWithNoContentAndKeepsWaiting) {
    begin();
    const std::string empty = "HTTP/1.1 204 No Content\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
    // Near misses of the real routes: another method on a known path, a lower-case method and a
    // path in other letter case, none of which may match.
    const std::vector<std::string> requests{
        "GET /favicon.ico HTTP/1.1\r\n",   "HEAD " + start_target() + " HTTP/1.1\r\n",
        "PUT /auth/password HTTP/1.1\r\n", "POST /auth/start HTTP/1.1\r\n",
        "get /auth/start HTTP/1.1\r\n",    "GET /Auth/Start HTTP/1.1\r\n"};
    for (const auto& request : requests) EXPECT_EQ(exchange(request + host_header() + "\r\n"), empty) << request;
    // Headers ended by "\n\n" alone are read the same way.
    EXPECT_EQ(exchange("GET /favicon.ico HTTP/1.1\n" + host_header().substr(0, host_header().size() - 2) + "\n\n"),
              empty);
    // Waits for nothing: it asks whether the listener has ended by now, after the answers above.
    EXPECT_FALSE(ended_within(0ms));
    EXPECT_TRUE(grants_->calls().empty());
}

// Covers three quiet clients: one that closes without a byte, one that stays silent and one that
// stops in the middle of its body.
TEST_F(BrowserAuthListenerTest, QuietConnectionsNeverHoldTheListener) {
    begin();
    // A speculative connection that closes without a byte is no request.
    RawClient speculative(port());
    speculative.close();
    // One that stays silent, and one whose declared body never comes, are
    // dropped once idle; requests on other connections are served meanwhile.
    RawClient silent(port());
    RawClient stalled(port());
    // Six of the 50 declared bytes are sent. The head is complete, so the listener knows that 44
    // are missing and goes on reading until the idle limit.
    stalled.send("POST /auth/password HTTP/1.1\r\n" + host_header() + "Content-Length: 50\r\n\r\nstate=");
    EXPECT_EQ(get(start_target()).substr(0, 15), "HTTP/1.1 200 OK");
    // Served one after the other, the page would come only once both quiet
    // connections had been dropped.
    EXPECT_TRUE(silent.open_and_quiet());
    EXPECT_TRUE(stalled.open_and_quiet());

    // An idle connection is closed without an answer, so the client reads nothing and then sees
    // the close. The same holds for the half-sent form, which must not be taken for a request.
    EXPECT_EQ(silent.receive(), "");
    EXPECT_TRUE(silent.closed_by_peer());
    EXPECT_EQ(stalled.receive(), "");
    EXPECT_TRUE(stalled.closed_by_peer());
    EXPECT_FALSE(ended_within(0ms));
    // Dropping both has not ended the listener: a new connection still gets the start page.
    EXPECT_EQ(get(start_target()).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(grants_->calls().empty());
    EXPECT_TRUE(tokens_->entries.empty());
}

// Refusals made while reading close just the one connection; a failure while serving would end the
// listener.
TEST_F(BrowserAuthListenerTest, RefusesForeignHostsAndOversizedRequestsAndKeepsWaiting) {
    begin();
    const std::string own_port = std::to_string(port());
    // In turn: the right port under another name, a foreign name, the right address with a wrong
    // port, and no Host header at all. Each would get the start page with the right header.
    for (std::string host : {"Host: localhost:" + own_port + "\r\n", "Host: evil.example:" + own_port + "\r\n",
                             std::string("Host: 127.0.0.1:1\r\n"), std::string("")}) {
        EXPECT_EQ(exchange("GET " + start_target() + " HTTP/1.1\r\n" + host + "\r\n"),
                  "HTTP/1.1 403 Forbidden\r\ncontent-length: 0\r\nconnection: close\r\n\r\n")
            << host;
    }
    // A foreign host gets nothing even for a complete sign-in form.
    std::string form = login_form(request().state);
    // The state in the form is the valid one, so the host alone is the ground for the refusal.
    EXPECT_EQ(exchange("POST /auth/password HTTP/1.1\r\nHost: rebound.example:" + own_port +
                       "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form)
                  .substr(0, 22),
              "HTTP/1.1 403 Forbidden");

    const std::string too_large = "HTTP/1.1 413 Payload Too Large\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
    // One byte over the limit by its declared length; the answer comes although no body is sent.
    EXPECT_EQ(exchange("POST /auth/password HTTP/1.1\r\n" + host_header() + "Content-Length: 65537\r\n\r\n"),
              too_large);
    // This head has neither an end nor a Host header. The size is tested while the head is still
    // open, so the answer is 413 and not 403.
    EXPECT_EQ(exchange("GET /" + std::string(70'000, 'a') + " HTTP/1.1\r\n"), too_large);

    // After all the refusals the same listener still serves the start page, and no grant was asked
    // for.
    EXPECT_FALSE(ended_within(0ms));
    EXPECT_EQ(get(start_target()).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(grants_->calls().empty());
}

// Failures found in the request itself, each with its own text on the page. They are detected
// before any grant, so the sign-in stays pending while the listener ends.
TEST_F(BrowserAuthListenerTest, BadRequestsShowTheFailurePageAndEndTheListener) {
    // Each request is built from the listener's Host header and the pending state.
    using Build = std::function<std::string(const std::string& host, const std::string& state)>;
    // request is a function because the port in the Host header and the state are known only once
    // begin() has run.
    struct Case {
        std::string name;
        Build request;
        std::string message;
    };
    // An empty fixed_state stands for the pending sign-in's own state. The odd case of
    // "content-LENGTH" checks in passing that header names match in any letter case.
    auto post = [](std::string fixed_state, std::string tail) -> Build {
        // Captures copies, because the builder is called long after post has returned and its
        // parameters are gone.
        return [=](const std::string& host, const std::string& state) {
            std::string body = "state=" + (fixed_state.empty() ? state : fixed_state) + tail;
            return "POST /auth/password HTTP/1.1\r\n" + host + "content-LENGTH: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body;
        };
    };
    auto get_request = [](std::string target) -> Build {
        return [=](const std::string& host, const std::string&) {
            return "GET " + target + " HTTP/1.1\r\n" + host + "\r\n";
        };
    };
    // The callback without a code also carries a wrong state, so its message shows that a missing
    // code is reported first. In the last case 99999 lies above the highest port, 65535.
    const std::vector<Case> cases{
        {"escape cut short", post("", "&mode=login&email=me%4"), "Cloud Sync password auth form has invalid encoding"},
        {"escape not hexadecimal", post("", "&mode=login&email=%zz&password=p"),
         "decode Cloud Sync password auth percent escape: invalid digit found in string"},
        {"confirmation differs", post("", "&mode=signup&email=a%40b.c&password=one&password_confirm=two"),
         "Cloud Sync sign-up password confirmation does not match"},
        {"unknown form state", post("not-the-state", "&mode=login&email=a&password=b"),
         "Cloud Sync password auth state mismatch"},
        {"unknown start state", get_request("/auth/start?state=earlier-sign-in"),
         "Cloud Sync browser auth start state mismatch"},
        {"start without state", get_request("/auth/start"), "Cloud Sync browser auth start missing state"},
        {"unknown callback state", get_request("/auth/callback?code=c&state=earlier-sign-in"),
         "Cloud Sync browser auth state mismatch"},
        {"callback without code", get_request("/auth/callback?state=x"),
         "Cloud Sync browser auth callback missing code"},
        {"unparsable target", get_request(":99999"), "parse Cloud Sync browser auth callback: invalid port number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new listener for each case, as the one before ended with its failure.
        begin();
        std::string answer = exchange(c.request(host_header(), request().state));
        // The failure page is sent with status 200; its heading and message carry the failure.
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
        EXPECT_NE(answer.find("<h1>Cloud Sync sign-in failed</h1>\n<p>" + c.message + "</p>"), std::string::npos)
            << answer;
        expect_ended();
        // The attempt changed nothing: no grant, no tokens, the sign-in still pending.
        EXPECT_TRUE(grants_->calls().empty());
        // Tokens and calls are never reset between cases, so an effect of an earlier case would
        // show up here too.
        EXPECT_TRUE(tokens_->entries.empty());
        EXPECT_TRUE(copy_pending_browser_auth(*pending_));
    }
}

// A header name with a blank before the colon is not taken for Content-Length, so the request
// counts as having no body.
TEST_F(BrowserAuthListenerTest, ALengthWithABlankBeforeTheColonIsNoLength) {
    begin();
    std::string body = login_form(request().state);
    RawClient client(port());
    // Sent at once, so the body is there when the head is read: the request
    // still ends at the blank line, and what follows is no part of it.
    client.send("POST /auth/password HTTP/1.1\r\n" + host_header() + "Content-Length : " + std::to_string(body.size()) +
                "\r\n\r\n" + body);
    // The listener cuts its buffer back to the end of the head, so the form is read as empty and
    // its missing state is the first complaint.
    EXPECT_NE(client.receive().find("<p>Cloud Sync password auth state is required</p>"), std::string::npos);
    expect_ended();
    // The form that was cut off held a valid login, which must not have reached the service.
    EXPECT_TRUE(grants_->calls().empty());
}

// The sign-up succeeds without a session: the browser is told to confirm the address, and the
// listener ends with the attempt spent.
TEST_F(BrowserAuthListenerTest, ASignUpAwaitingConfirmationClearsThePendingSignIn) {
    grants_->sign_up_awaits_confirmation = true;
    begin();
    // The confirmation decodes to " pw1 " and still matches "pw1", so the blanks around it do not
    // count. "pw1" is also what the service receives.
    std::string answer = post_form("state=" + request().state +
                                   "&mode=signup&email=new%40example.com&password=pw1&password_confirm=+pw1+");
    EXPECT_NE(answer.find("<h1>Confirm your email</h1>\n<p>Check your email to confirm your Marlinde account, then "
                          "return to Marlinde and choose Login.</p>"),
              std::string::npos)
        << answer;
    expect_ended();
    EXPECT_EQ(grants_->calls(), (std::vector<Call>{{"signup", "new@example.com", "pw1"}}));
    EXPECT_TRUE(tokens_->entries.empty());
    // Without a session there is no change of status to announce.
    EXPECT_TRUE(emitter_->emitted().empty());
    EXPECT_EQ(marlinde::testing::failure(copy_pending_browser_auth(*pending_)), kBrowserAuthNotStartedMessage);
}

// An error from the grant leaves the attempt before anything is stored or cleared.
TEST_F(BrowserAuthListenerTest, AServiceRefusalIsShownAndKeepsThePendingSignIn) {
    grants_->session = Error("Supabase Auth returned 400 Bad Request: {\"error\":\"invalid_grant\"}");
    begin();
    std::string answer = post_form(login_form(request().state));
    // The service's quotes appear as &quot;, which shows that its text is escaped before it goes
    // into the page.
    EXPECT_NE(
        answer.find("<p>Supabase Auth returned 400 Bad Request: {&quot;error&quot;:&quot;invalid_grant&quot;}</p>"),
        std::string::npos)
        << answer;
    expect_ended();
    // Still pending, unlike after a completed sign-in or a sign-up awaiting confirmation.
    EXPECT_TRUE(copy_pending_browser_auth(*pending_));
    EXPECT_FALSE(load_sync_state(store_)->signed_in);
}

// A refusal with a long error body: the page and the log line keep its
// text's first 2,000 characters and an ellipsis.
TEST_F(BrowserAuthListenerTest, ALongRefusalIsShownShortened) {
    const std::string head = "Supabase Auth returned 403 Forbidden: ";
    // 65,536 characters after the heading text, far more than the page shows.
    grants_->session = Error(head + std::string(64 * 1024, 'x'));
    marlinde::testing::LogCapture logs;
    begin();
    std::string answer = post_form(login_form(request().state));
    // The heading counts towards the 2,000: it has 38 characters, so 1,962 of the x's stay and the
    // ellipsis comes on top.
    const std::string shown = head + std::string(2000 - head.size(), 'x') + "\u2026";
    EXPECT_NE(answer.find("<p>" + shown + "</p>"), std::string::npos) << answer.substr(0, 300);
    expect_ended();
    std::vector<std::string> errors;
    for (const auto& record : logs.at(LogLevel::Error)) errors.push_back(record.message);
    // The whole list is compared, so a second error line, or one with the full text, would fail
    // the test.
    EXPECT_EQ(errors,
              std::vector<std::string>{"Cloud Sync browser auth listener closing after request error=" + shown});
}

// The service grants the session but saving the tokens fails. That comes back as a status that is
// not signed in, so it is both emitted and shown as a failure.
TEST_F(BrowserAuthListenerTest, TokensThatCannotBeKeptAreReportedAsAFailure) {
    tokens_->fail_save = true;
    begin();
    std::string answer = post_form(login_form(request().state));
    // Only the beginning of the message is compared, so there is no closing tag here.
    EXPECT_NE(answer.find("<h1>Cloud Sync sign-in failed</h1>\n<p>secret_store_unavailable: save Cloud Sync token"),
              std::string::npos)
        << answer;
    expect_ended();
    // Emitted once although the sign-in failed, so that the desktop learns the reason; a refusal
    // by the service emits nothing.
    ASSERT_EQ(emitter_->emitted().size(), 1u);
    EXPECT_FALSE(emitter_->emitted()[0].signed_in);
    EXPECT_EQ(emitter_->emitted()[0].state, "error");
}

// The pending sign-in is looked up before the route is chosen, so its absence fails a request of
// any kind.
TEST_F(BrowserAuthListenerTest, WithoutAPendingSignInEveryRequestEndsTheListener) {
    begin();
    clear_pending_browser_auth(*pending_);  // as after a browser that could not be opened
    // The icon request would get an empty 204 if a sign-in were pending.
    std::string answer = exchange("GET /favicon.ico HTTP/1.1\r\n" + host_header() + "\r\n");
    EXPECT_NE(answer.find("<p>Cloud Sync browser sign-in was not started</p>"), std::string::npos) << answer;
    expect_ended();
}

// Two halves: a listener at its limit clears its own sign-in, and an older one leaves a newer
// sign-in in place.
TEST_F(BrowserAuthListenerTest, ItsTimeLimitClearsOnlyItsOwnSignIn) {
    auto limits = fast_limits();
    limits.time_limit = 250ms;
    {
        marlinde::testing::LogCapture logs;
        begin(limits);
        RawClient silent(port());  // an open connection does not hold it past its limit
        // The limit is 250 ms; the 60 seconds only allow for a slow machine and are not waited out
        // when the listener ends in time.
        ASSERT_TRUE(ended_within(60s));
        sign_in_.reset();
        EXPECT_EQ(marlinde::testing::failure(copy_pending_browser_auth(*pending_)), kBrowserAuthNotStartedMessage);
        ASSERT_FALSE(logs.at(LogLevel::Warn).empty());
        EXPECT_EQ(logs.at(LogLevel::Warn).back().message, "Cloud Sync browser auth listener timed out");
    }
    // A newer sign-in begun while an older listener still runs survives the older one's end.
    auto older = begin_sign_in(limits);
    // begin() resets sign_in_, which is empty by now, so the listener held in older goes on
    // running beside the new one.
    begin(fast_limits());
    ASSERT_TRUE(older->ended_within(60s));
    auto pending = copy_pending_browser_auth(*pending_);
    ASSERT_TRUE(pending);
    // The cell holds the newer state, which differs from the one the older listener was started
    // with, so the comparison at its end cleared nothing.
    EXPECT_EQ(pending->state, request().state);
    // The newer listener has its own socket and limits, and goes on serving after the older one
    // has ended.
    EXPECT_NE(get(start_target()).find("200 OK"), std::string::npos);
}

}  // namespace
}  // namespace marlinde::sync
