/*
 * Checks that the fake transport behaves as the callers' tests rely on. One test walks through the
 * kinds of scripted outcome and the recorded requests; the other covers the cap, the sink and the
 * request checks. In both, the sends must follow the order in which the outcomes were queued,
 * since each accepted send uses up one of them.
 */
#include "net/testing/fake_http_transport.hpp"

#include <gtest/gtest.h>

namespace marlinde::net::testing {
namespace {

TEST(FakeHttpTransportTest, RecordsRequestsAndAnswersInScriptOrder) {
    FakeHttpTransport fake;
    fake.reply(200, "{}", {{"Content-Type", "application/json"}});
    fake.fail();
    fake.fail_body(200, Error("operation timed out", ErrorKind::Offline));

    HttpRequest request{.method = HttpMethod::Post,
                        .url = "https://sync.example/functions/v1/sync-push",
                        .headers = {{"Authorization", "Bearer t"}},
                        .body = "{\"a\":1}"};
    auto first = fake.send(request);
    ASSERT_TRUE(first && first->body);
    EXPECT_EQ(*first->body, "{}");
    // The header was scripted as "Content-Type"; the lookup ignores case.
    EXPECT_EQ(first->header("content-type"), "application/json");

    auto second = fake.send(request);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().is(ErrorKind::Offline));

    // Unlike the second outcome, this one has a head: the call succeeds with a status and only the
    // body holds the error.
    auto third = fake.send(request);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 200);
    ASSERT_FALSE(third->body);
    EXPECT_TRUE(third->body.error().is(ErrorKind::Offline));

    // The script is used up by now, which gives an error instead of a wait or an invented reply.
    auto unscripted = fake.send(request);
    ASSERT_FALSE(unscripted);
    EXPECT_EQ(unscripted.error().message(), "fake HTTP transport has no reply left for " + request.url);

    auto seen = fake.requests();
    // Four and not three, because a request is recorded before the script is found empty.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].body, request.body);
    EXPECT_EQ(seen[0].headers, request.headers);
}

// Callers' cap and streaming paths can be tested without sockets and behave as
// they do against the real transport.
TEST(FakeHttpTransportTest, AppliesTheCapAndTheSinkRules) {
    struct Collect final : BodySink {
        Result<void> write(std::string_view chunk) override {
            text += chunk;
            return ok();
        }
        std::string text;
    };
    FakeHttpTransport fake;
    HttpRequest request{.url = "https://updates.example/pkg"};
    // Small enough that one byte decides: "1234" just fits, "12345" does not.
    request.limits.max_body_bytes = 4;
    fake.reply(200, "1234");
    fake.reply(200, "12345");
    fake.reply(404, "gone");
    fake.reply(403, "refused at length");

    auto at_cap = fake.send(request);
    ASSERT_TRUE(at_cap && at_cap->body);
    EXPECT_EQ(*at_cap->body, "1234");
    // Refused by its declared length of 5, and still a reply with a head, so only the body fails.
    auto over = fake.send(request);
    ASSERT_TRUE(over);
    ASSERT_FALSE(over->body);
    EXPECT_EQ(over->body.error().message(), "reply body is larger than 4 bytes");
    Collect sink;
    // A sink is given, yet the 404 body comes back in the response and the sink stays empty.
    auto missing = fake.send(request, &sink);
    ASSERT_TRUE(missing && missing->body);
    EXPECT_EQ(*missing->body, "gone");
    EXPECT_EQ(sink.text, "");
    // 17 bytes under a cap of 4: an error reply is cut to "refu" where a 2xx reply would fail.
    auto long_error = fake.send(request);  // an error reply keeps its first bytes
    ASSERT_TRUE(long_error && long_error->body);
    EXPECT_EQ(*long_error->body, "refu");

    // The script is empty here too, so the message shows that the URL check comes before the
    // script.
    auto refused = fake.send({.url = "/relative"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid URL: not an absolute http or https URL");
}

}  // namespace
}  // namespace marlinde::net::testing
