/*
 * Runs push_local_events against a real store and the real HTTP backend, with a fake transport in
 * place of the network. The tests compare the exact request body, the sequences returned and what
 * is left pending in the journal.
 */
#include "sync/sync_runner/transfer/push.hpp"

#include <gtest/gtest.h>

#include "core/testing/sync_sign_in.hpp"
#include "core/testing/sync_test_fixture.hpp"
#include "net/testing/fake_http_transport.hpp"
#include "sync/backend_http/sync_http_backend.hpp"

namespace marlinde::sync {
namespace {

using namespace std::string_literals;

class PushLocalEvents : public marlinde::testing::SyncStoreTest {
protected:
    // The push works under a stored sign-in, so each test starts with an account set. A failure
    // throws, since fatal test assertions cannot be used in a constructor.
    PushLocalEvents() {
        if (!set_sync_account(store_, {"global", "user_1", std::nullopt})) throw std::runtime_error("sign in");
    }
    // The returned backend owns the transport and fake just points into it, so fake may be used
    // only while that backend lives. A further call points fake at the new transport.
    SyncHttpBackend backend() {
        auto transport = std::make_unique<net::testing::FakeHttpTransport>();
        fake = transport.get();
        return SyncHttpBackend("http://127.0.0.1:9/functions/v1", "token-1",
                               sync_http_client_over(std::move(transport)));
    }
    net::testing::FakeHttpTransport* fake = nullptr;
};

// The request carries each payload as its value, written anew: the stored
// spelling (spacing, member order, repeated members, number forms) never
// goes out as it stands.
TEST_F(PushLocalEvents, SendsEachStoredPayloadAsItsValue) {
    struct Case {
        std::string stored;
        std::string sent;
    };
    // Members go out sorted by name, and of two "body" members the later counts.
    // 18446744073709551616 is one more than an unsigned 64-bit integer holds, so it goes out as a
    // floating-point number. Escapes become plain UTF-8 except for the control character. In the
    // last case the leading byte order mark is dropped and reading ends at the zero byte; the s
    // suffix keeps that byte and the text after it in the stored string.
    const std::vector<Case> cases = {
        {R"({"body":"x","updatedAt":"t"})", R"({"body":"x","updatedAt":"t"})"},
        {" {\n  \"updatedAt\" : \"t\" ,\t\"body\" : \"x\" \r\n} ", R"({"body":"x","updatedAt":"t"})"},
        {R"({"body":"old","body":"new","z":{"b":1,"a":2}})", R"({"body":"new","z":{"a":2,"b":1}})"},
        {"[1.0, 1e2, -0, 0.1e-5, 18446744073709551616, 123456789012345678901234567890]",
         "[1.0,100.0,0,1e-06,1.8446744073709552e+19,1.2345678901234568e+29]"},
        {R"({"s":"\u00e9\/\ud83d\ude00\u0001"})", "{\"s\":\"\xc3\xa9/\xf0\x9f\x98\x80\\u0001\"}"},
        {"\xef\xbb\xbf{\"n\":1}\0after"s, R"({"n":1})"},
    };
    std::string events;
    std::string acks;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string id = "op_" + std::to_string(i);
        const std::string at = "2026-01-01T00:00:0" + std::to_string(i) + "+00:00";
        add_op({.id = id, .payload = cases[i].stored, .created_at = at});
        // Compared as text, so member order matters. The type, item, op type and payload version
        // are not set in add_op above: they are its defaults and must agree with it.
        events += std::string(i ? "," : "") + R"({"clientOpId":")" + id +
                  R"(","entityType":"item","entityId":"item_1","opType":"item.update_body","payloadVersion":6,)" +
                  R"("payload":)" + cases[i].sent + R"(,"clientCreatedAt":")" + at + R"(","serverSeq":null})";
        // Acks are numbered from 1, so the highest equals the number of cases. The reply passed in
        // below has a latest sequence of 0, so the target can come from the acks alone.
        acks +=
            std::string(i ? "," : "") + R"({"clientOpId":")" + id + R"(","serverSeq":)" + std::to_string(i + 1) + "}";
    }
    auto http = backend();
    fake->reply(200, R"({"acks":[)" + acks + "]}");
    auto target = push_local_events(store_, http, marlinde::testing::stored_sign_in(store_),
                                    SyncBootstrapResponse{"v", "d", std::nullopt, 0});
    ASSERT_TRUE(target) << target.error().joined();
    EXPECT_EQ(target->target, static_cast<std::int64_t>(cases.size()));
    EXPECT_EQ(target->highest_ack, static_cast<std::int64_t>(cases.size()));
    // One request for all entries, and no uploads before it: item.update_body is not an op type
    // that carries assets.
    ASSERT_EQ(fake->requests().size(), 1u);
    EXPECT_EQ(fake->requests()[0].body, R"({"vaultId":"v","deviceId":"d","events":[)" + events + "]}");
    EXPECT_EQ(count("op_log where sync_status = 'pending'"), 0);
}

// A payload that is not one JSON value stops the push before any request.
TEST_F(PushLocalEvents, AnUnreadablePayloadSendsNothing) {
    // The broken entry comes second, and the first is not sent either: the whole listing fails,
    // and that is the push's first step.
    add_op({.id = "op_1"});
    add_op({.id = "op_2", .payload = R"({"body":"x",})"});
    auto http = backend();
    auto pushed = push_local_events(store_, http, marlinde::testing::stored_sign_in(store_),
                                    SyncBootstrapResponse{"v", "d", std::nullopt, 0});
    ASSERT_FALSE(pushed);
    // Outermost context first. Column 13 is the closing brace after the trailing comma in op_2's
    // payload.
    EXPECT_EQ(pushed.error().chain(),
              (std::vector<std::string>{"map pending sync events",
                                        "Conversion error from type Text at index: 0, "
                                        "[json.exception.parse_error.101] parse error at line 1, column 13: syntax "
                                        "error while parsing object key - unexpected '}'; expected string literal"}));
    EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
}  // namespace marlinde::sync
