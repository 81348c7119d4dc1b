/*
 * Runs whole submissions with the real curl transport against an HTTP server on the loopback
 * address. FeedbackEndpoint plays the backend: it gives the scripted answer and records what was
 * posted. The fixture supplies the sources from its own members, so a test sets the backend,
 * profile or environment and then submits. Between them the tests cover the accepted reply,
 * refused replies, the choice of URL, requests that must not be sent, and failures of the client
 * or connection.
 */
#include "desktop_services/feedback/feedback_submission.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop_services/feedback/feedback_json.hpp"
#include "desktop_services/feedback/feedback_metadata.hpp"
#include "desktop_services/feedback/feedback_validation.hpp"
#include "desktop_services/testing/loopback_http_server.hpp"
#include "desktop_services/testing/sample_feedback_request.hpp"
#include "net/curl_http_transport.hpp"
#include "net/testing/loopback_sockets.hpp"

namespace marlinde::feedback {
namespace {

struct Received {
    std::string path;
    std::string content_type;
    // True when the request carried either an Authorization or an apikey header.
    bool authorization = false;
    std::string body;
};

// A feedback endpoint on 127.0.0.1 that answers as a test scripts it.
class FeedbackEndpoint {
public:
    FeedbackEndpoint() {
        // Matches any path, so that a wrongly built URL shows up in the recorded path and not as a
        // 404. The handler captures `this`, so the endpoint must not be moved while the server
        // runs.
        server_->Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on a server thread while the test thread scripts answers and reads
            // the records, so both sides take this lock.
            std::lock_guard lock(mutex_);
            // Recorded before the reply is filled in, so a client that has its answer can count on
            // finding its request in received().
            received_.push_back({req.path, req.get_header_value("Content-Type"),
                                 req.has_header("Authorization") || req.has_header("apikey"), req.body});
            res.status = status_;
            res.set_content(reply_, "application/json");
        });
    }
    // Status and body change under one lock, so no reply mixes an old status with a new body. The
    // answer stays in force for later requests until it is replaced.
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        reply_ = std::move(body);
    }
    // Returns a copy, which the test can examine without holding the lock.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::string base() const { return server_.base(); }

private:
    marlinde::testing::LoopbackHttpServer server_;
    std::mutex mutex_;
    int status_ = 200;
    std::string reply_;
    std::vector<Received> received_;
};

// The padding shows whether the message gets trimmed. The sample's diagnostics block stays in the
// request while the flag is off, so it must not appear in what is posted.
FeedbackSubmissionRequest request() {
    FeedbackSubmissionRequest request = testing::sample_request();
    request.message = "  Please add tags  ";
    request.include_diagnostics = false;
    return request;
}

class FeedbackSubmission : public ::testing::Test {
protected:
    // The functions capture the fixture and read its members when called, so a change to backend,
    // profile or env also reaches sources that were made earlier.
    FeedbackSources sources() {
        return {
            .backend_api_base = [this]() -> Result<std::optional<std::string>> { return backend; },
            .runtime_profile = [this]() -> Result<std::string> { return profile; },
            .env = [this](const char* name) -> std::optional<std::string> {
                auto it = env.find(name);
                return it == env.end() ? std::nullopt : std::optional(it->second);
            },
            .version = "0.3.0",
            .build_channel = "stable",
            .make_transport = net::make_curl_http_transport,
        };
    }

    FeedbackEndpoint endpoint;
    // A successful result that holds no URL: the configuration was read and names no backend. An
    // Error here would stop the submission instead.
    Result<std::optional<std::string>> backend = std::optional<std::string>();
    std::string profile = "stable";
    std::map<std::string, std::string> env;
};

TEST_F(FeedbackSubmission, PostsThePayloadAndReturnsTheReceipt) {
    // The extra key must be tolerated when the reply is read, and must be gone when the result is
    // written again below.
    endpoint.answer(200, R"({"receiptId":"FB-20260301-7","message":"Thanks, we read every note.","extra":1})");
    backend = std::optional<std::string>(endpoint.base() + "/functions/v1");
    profile = "beta";
    auto result = send_feedback_submission(request(), sources());
    ASSERT_TRUE(result) << result.error().joined();
    EXPECT_EQ(*result, (FeedbackSubmissionResult{"FB-20260301-7", "Thanks, we read every note."}));
    EXPECT_EQ(write_feedback_result_json(*result),
              R"({"receiptId":"FB-20260301-7","message":"Thanks, we read every note."})");

    const auto received = endpoint.received();
    // Exactly one request: a success must not be posted twice.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/functions/v1/feedback-submit");
    EXPECT_EQ(received[0].content_type, "application/json");
    EXPECT_FALSE(received[0].authorization);
    // A stable build run with the profile beta reports the stable channel.
    EXPECT_EQ(received[0].body,
              write_feedback_payload_json(
                  request(), build_feedback_metadata("0.3.0", false, "beta", "marlinde", "com.marlinde.desktop")));
    // The comparison above uses the same writer on both sides, so this one checks literal text,
    // including the trimmed message and the diagnostics left out.
    EXPECT_NE(received[0].body.find(R"("message":"Please add tags","contact":null,"includeDiagnostics":false,)"
                                    R"("diagnostics":null,)"),
              std::string::npos);
}

TEST_F(FeedbackSubmission, RepliesOtherThanAReceiptFail) {
    env["MARLINDE_FEEDBACK_API_BASE_URL"] = endpoint.base();
    struct Case {
        int status;
        std::string body;
        std::string message;
        std::string cause_start;  // innermost message, when there is one
    };
    // The body of an error status is repeated in the message as it came, line break included. The
    // 201 reply counts as a success status, so it gets as far as decoding and fails there on the
    // missing key.
    const Case cases[] = {
        {500, "backend down\n{\"x\":1}",
         "feedback endpoint returned 500 Internal Server Error: backend down\n{\"x\":1}", ""},
        {404, "", "feedback endpoint returned 404 Not Found: ", ""},
        {200, "", "decode feedback endpoint response", "syntax error"},
        {200, R"({"receiptId":"FB-1","message":"a","receiptId":"FB-2"})", "decode feedback endpoint response",
         "duplicate field `receiptId`"},
        {200, R"({"receiptId":"FB-1","message":"a"} trailing)", "decode feedback endpoint response",
         "trailing characters"},
        {201, R"({"receiptId":"FB-1"})", "decode feedback endpoint response", "missing field `message`"},
        {200, R"({"receiptId":"fb-1","message":"a"})", "feedback endpoint returned an invalid receipt ID", ""},
        {200, R"({"receiptId":" FB-1","message":"a"})", "feedback endpoint returned an invalid receipt ID", ""},
    };
    for (const auto& c : cases) {
        endpoint.answer(c.status, c.body);
        auto result = send_feedback_submission(request(), sources());
        ASSERT_FALSE(result) << c.body;
        // message() is the outermost text, which names the step that failed; the innermost cause
        // is compared separately, and only where the case names one.
        EXPECT_EQ(result.error().message(), c.message);
        if (!c.cause_start.empty()) {
            EXPECT_TRUE(result.error().chain().back().starts_with(c.cause_start)) << result.error().joined();
        }
    }
    // The bare prefix is enough, since nothing after "FB-" is checked.
    endpoint.answer(200, R"({"receiptId":"FB-","message":"ok"})");
    EXPECT_TRUE(send_feedback_submission(request(), sources()));
}

TEST_F(FeedbackSubmission, BaseURLComesFromTheVariableOrTheBackend) {
    endpoint.answer(200, R"({"receiptId":"FB-1","message":"ok"})");
    struct Case {
        std::optional<std::string> variable;
        std::optional<std::string> backend_base;
        std::string path;
    };
    // The first value is trimmed to ".../api//", loses both slashes and then gets the endpoint
    // name. The third holds only a tab, a space and a no-break space, so the backend's base is
    // used. In the last case both are set and the variable wins.
    const Case cases[] = {
        {" " + endpoint.base() + "/api//  ", std::nullopt, "/api/feedback-submit"},
        {endpoint.base() + "/api/feedback-submit/", std::nullopt, "/api/feedback-submit"},
        {"\t \u00a0", endpoint.base() + "/backend", "/backend/feedback-submit"},
        {std::nullopt, endpoint.base() + "/backend/", "/backend/feedback-submit"},
        {endpoint.base() + "/override", endpoint.base() + "/backend", "/override/feedback-submit"},
    };
    for (const auto& c : cases) {
        // Without this, a case that sets no variable would run with the one from the case before.
        env.clear();
        if (c.variable) env["MARLINDE_FEEDBACK_API_BASE_URL"] = *c.variable;
        backend = c.backend_base;
        ASSERT_TRUE(send_feedback_submission(request(), sources())) << c.path;
        // The endpoint keeps the requests of all the cases, so the newest is the last one.
        EXPECT_EQ(endpoint.received().back().path, c.path);
    }
}

TEST_F(FeedbackSubmission, RefusalsSendNothing) {
    auto unsafe = request();
    unsafe.include_diagnostics = true;
    // The bearer text in a log entry is what the diagnostics check has to refuse.
    unsafe.diagnostics->renderer_diagnostics = {{"error", "Bearer abc", std::nullopt, "t"}};
    auto too_short = request();
    // Not empty, yet the expected answer is that a message is required.
    too_short.message = " hi ";
    // Breaks two rules at once, and the expected message shows that the size is reported before
    // the diagnostics.
    auto too_large_and_unsafe = unsafe;
    too_large_and_unsafe.message = std::string(4001, 'x');

    env["MARLINDE_FEEDBACK_API_BASE_URL"] = endpoint.base();
    struct Case {
        FeedbackSubmissionRequest request;
        Result<std::optional<std::string>> backend;
        std::map<std::string, std::string> env;
        std::string message;
    };
    const std::map<std::string, std::string> with_variable{{"MARLINDE_FEEDBACK_API_BASE_URL", endpoint.base()}};
    // The first three cases have a usable URL, so only the checks can stop them. The fourth has
    // one too and still fails, because the backend's configuration error counts even when the
    // variable is set. The last has neither variable nor backend.
    const Case cases[] = {
        {too_short, std::optional<std::string>(), with_variable, "feedback message is required"},
        {too_large_and_unsafe, std::optional<std::string>(), with_variable, "feedback message is too large"},
        {unsafe, std::optional<std::string>(), with_variable, std::string(kUnsafeDiagnosticsMessage)},
        {request(), Error("MARLINDE_SUPABASE_URL is required with local Cloud Sync override"), with_variable,
         "MARLINDE_SUPABASE_URL is required with local Cloud Sync override"},
        {request(),
         std::optional<std::string>(),
         {},
         "Feedback is unavailable for this build or profile because no backend API base URL is configured"},
    };
    for (const auto& c : cases) {
        backend = c.backend;
        env = c.env;
        auto result = send_feedback_submission(c.request, sources());
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
    // Counts over all the cases above: not one of them may have reached the server.
    EXPECT_TRUE(endpoint.received().empty());

    auto failing_profile = sources();
    failing_profile.runtime_profile = []() -> Result<std::string> { return Error("invalid MARLINDE_PROFILE=\"A\""); };
    // The last case left the environment empty; without the variable the submission would stop at
    // the missing base URL and never ask for the profile.
    env = with_variable;
    auto result = send_feedback_submission(request(), failing_profile);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "invalid MARLINDE_PROFILE=\"A\"");
}

TEST_F(FeedbackSubmission, ClientAndConnectionFailuresNameTheStep) {
    auto no_client = sources();
    // The factory itself fails, so the error has to name the building of the client, with this
    // text as its cause.
    no_client.make_transport = []() -> Result<std::unique_ptr<net::HttpTransport>> {
        return Error("curl_global_init failed");
    };
    env["MARLINDE_FEEDBACK_API_BASE_URL"] = endpoint.base();
    auto unbuilt = send_feedback_submission(request(), no_client);
    ASSERT_FALSE(unbuilt);
    EXPECT_EQ(unbuilt.error().message(), "build bounded feedback HTTP client");
    EXPECT_EQ(unbuilt.error().chain().back(), "curl_global_init failed");

    // The URL is well formed and the connection is what fails, so the error has to name the full
    // endpoint, with the appended path.
    const std::string refused = "http://127.0.0.1:" + std::to_string(net::testing::refused_port());
    env["MARLINDE_FEEDBACK_API_BASE_URL"] = refused;
    auto offline = send_feedback_submission(request(), sources());
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().message(), "call feedback endpoint " + refused + "/feedback-submit");
    // The kind must still be found after the error has been wrapped in the "call feedback
    // endpoint" message.
    EXPECT_TRUE(offline.error().is(ErrorKind::Offline));

    // Slashes are not white space, so the variable counts as set. Removing them leaves an empty
    // base and a URL without a host, which fails in the call and not as unavailable feedback.
    env["MARLINDE_FEEDBACK_API_BASE_URL"] = "///";
    auto slashes = send_feedback_submission(request(), sources());
    ASSERT_FALSE(slashes);
    EXPECT_EQ(slashes.error().message(), "call feedback endpoint /feedback-submit");
}

TEST(FeedbackEndpointUrl, AppendsTheFunctionNameOnce) {
    EXPECT_EQ(feedback_endpoint_url("https://b.test/functions/v1"), "https://b.test/functions/v1/feedback-submit");
    EXPECT_EQ(feedback_endpoint_url("https://b.test/functions/v1///"), "https://b.test/functions/v1/feedback-submit");
    EXPECT_EQ(feedback_endpoint_url("https://b.test/feedback-submit/"), "https://b.test/feedback-submit");
    // The last path segment only ends with the same letters; without the slash before them it is
    // not the endpoint name.
    EXPECT_EQ(feedback_endpoint_url("https://b.test/my-feedback-submit"),
              "https://b.test/my-feedback-submit/feedback-submit");
    // The base is treated as plain text, so a query is not split off and the name goes after it.
    EXPECT_EQ(feedback_endpoint_url("https://b.test/?q=1"), "https://b.test/?q=1/feedback-submit");
    EXPECT_EQ(feedback_endpoint_url("//"), "/feedback-submit");
}

}  // namespace
}  // namespace marlinde::feedback
