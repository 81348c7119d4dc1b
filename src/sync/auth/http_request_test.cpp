/*
 * Checks how raw request bytes become a head, a body length, a request line, a target and decoded
 * form values. The tests pass literal requests to the parsing functions and to request_body, so no
 * socket is opened and nothing carries over from one test to the next. Failures are compared by
 * their outer message through failure(). The table loops print the input with each check, so that
 * a broken row can be found.
 */
#include "sync/auth/http_request.hpp"

#include <gtest/gtest.h>

#include "core/testing/sync_test_fixture.hpp"
#include "sync/auth/browser_auth_route.hpp"

namespace marlinde::sync {
namespace {

using marlinde::testing::failure;

TEST(BrowserAuthHttpRequestTest, ContentLengthHeader) {
    struct Case {
        std::string head;
        std::optional<std::uint64_t> length;  // none: fails
        std::string message = "";
    };
    // A leading plus sign is accepted and white space after the value is dropped. Of two headers
    // the first counts, so the fourth row gives 3 and not 9, and its bare "\n" ends a line just as
    // "\r\n" does.
    const std::vector<Case> cases{
        {"POST / HTTP/1.1\r\nHost: h", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 12\r\nHost: h", 12},
        {"POST / HTTP/1.1\r\nCONTENT-LENGTH:+7", 7},
        {"POST / HTTP/1.1\ncontent-length: 3 \r\nContent-Length: 9", 3},
        // White space around the name is not the header.
        {"POST / HTTP/1.1\r\nContent-Length : 12", 0},
        {"POST / HTTP/1.1\r\n Content-Length: 12", 0},
        {"POST / HTTP/1.1\r\nContent-Length: ", std::nullopt, "parse Cloud Sync browser auth content length"},
        {"POST / HTTP/1.1\r\nContent-Length: 1e3", std::nullopt, "parse Cloud Sync browser auth content length"},
        {"POST / HTTP/1.1\r\nContent-Length: -1", std::nullopt, "parse Cloud Sync browser auth content length"},
        {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551616", std::nullopt,
         "parse Cloud Sync browser auth content length"},
        {"POST / HTTP/1.1\r\nX: \xff\xfe", std::nullopt, "decode Cloud Sync browser auth headers"},
    };
    for (const auto& c : cases) {
        auto length = parse_content_length(c.head);
        if (c.length) {
            ASSERT_TRUE(length) << c.head << ": " << length.error().joined();
            EXPECT_EQ(*length, *c.length) << c.head;
        } else {
            EXPECT_EQ(failure(length), c.message) << c.head;
            // The outer message is the same for an empty, a signed and an oversized value, so only
            // the cause can tell them apart.
            EXPECT_TRUE(length.error().has_cause()) << c.head;
        }
    }
    // The largest 64-bit value still fits; the table's overflowing row is this number plus one.
    EXPECT_EQ(*parse_content_length("POST / HTTP/1.1\r\nContent-Length: 18446744073709551615"), UINT64_MAX);
}

TEST(BrowserAuthHttpRequestTest, HeadEndsAndHeaders) {
    // The request line takes 14 bytes, its line end 2 and "Host: a" 7, which puts the blank line
    // at offset 23.
    EXPECT_EQ(find_request_head_end("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody")->offset, 23u);
    EXPECT_EQ(find_request_head_end("GET / HTTP/1.1\nHost: a\n\nbody")->length, 2u);
    EXPECT_FALSE(find_request_head_end("GET / HTTP/1.1\r\nHost: a\r\n"));
    EXPECT_EQ(find_header("GET / HTTP/1.1\r\nhOsT:  127.0.0.1:9 \r\n", "host"), "127.0.0.1:9");
    EXPECT_FALSE(find_header("GET / HTTP/1.1\r\nHost : 127.0.0.1:9\r\n", "host"));
    EXPECT_EQ(request_body("POST / HTTP/1.1\n\na=b\r\n\r\nc"), "c");  // the first "\r\n\r\n" wins
    EXPECT_FALSE(request_body("POST / HTTP/1.1\r\n"));
}

TEST(BrowserAuthHttpRequestTest, RequestLine) {
    EXPECT_EQ(failure(parse_request_line("")), "Cloud Sync browser auth callback was empty");
    EXPECT_EQ(failure(parse_request_line("GET\r\n")), "Cloud Sync browser auth callback request line is invalid");
    // Spaces alone separate nothing, so a method without a target fails even when blanks follow
    // it.
    EXPECT_EQ(failure(parse_request_line("GET   \r\nHost: x")),
              "Cloud Sync browser auth callback request line is invalid");
    auto line = parse_request_line("GET  /auth/start?state=s   HTTP/1.1\r\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->method, "GET");
    EXPECT_EQ(line->target, "/auth/start?state=s");
    EXPECT_EQ(parse_request_line("POST /x")->target, "/x");  // no protocol version needed
}

TEST(BrowserAuthHttpRequestTest, TargetPathAndQuery) {
    // "." goes and ".." takes "x" with it, the empty piece in "&&" is skipped, the malformed "%zz"
    // stays as text, and the fragment ends up in neither path nor query.
    auto target = parse_request_target("/auth/./x/../callback?code=a+b%20c&&state=%E2%9C%93&flag&bad=%zz#frag");
    ASSERT_TRUE(target) << target.error().joined();
    EXPECT_EQ(target->path, "/auth/callback");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(target->query, (Pairs{{"code", "a b c"}, {"state", "\u2713"}, {"flag", ""}, {"bad", "%zz"}}));
    EXPECT_EQ(parse_request_target("?state=x")->path, "/");
    // Encoded dots count as a dot segment, so "%2e%2E" removes "a".
    EXPECT_EQ(parse_request_target("/a/%2e%2E/b")->path, "/b");
    // A decoded byte that is not UTF-8 becomes U+FFFD, the three bytes EF BF BD, and the request
    // does not fail.
    EXPECT_EQ(parse_request_target("/%FF?v=%FF")->query.front().second, "\xEF\xBF\xBD");
    // Without a leading slash the text runs on from the host: ":99999" is read as a port, above
    // the limit of 65535, and "<x>" as part of the host name.
    EXPECT_EQ(failure(parse_request_target(":99999/auth/start")), "invalid port number");
    EXPECT_EQ(failure(parse_request_target("<x>/auth/start")), "invalid domain character");
}

TEST(FormDecodingTest, StrictStopsAtABadEscapeWhereLenientKeepsIt) {
    struct Case {
        std::string_view text;
        std::expected<std::string, FormEscapeFault> strict;
        std::string lenient;
    };
    // "%4" is short because one character follows the sign, while "%zz1" has enough and fails on
    // the digit. In the last row lenient decoding keeps "%4g" and goes on, so the later "%41"
    // still becomes "A".
    const Case cases[] = {
        {"a+b%41%c3%a9", "a bA\xc3\xa9", "a bA\xc3\xa9"},
        {"100%", std::unexpected(FormEscapeFault::Short), "100%"},
        {"%4", std::unexpected(FormEscapeFault::Short), "%4"},
        {"%zz1", std::unexpected(FormEscapeFault::NotHex), "%zz1"},
        {"%4g%41", std::unexpected(FormEscapeFault::NotHex), "%4gA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_form_bytes(c.text, FormEscapes::Strict), c.strict) << c.text;
        EXPECT_EQ(decode_form_bytes(c.text, FormEscapes::Lenient), c.lenient) << c.text;
    }
    // An empty name before "=" is kept, unlike an empty piece, and "c=x=y" is cut once, leaving
    // "x=y" as the value.
    EXPECT_EQ(split_form_pairs("a=1&&b&=2&c=x=y"), (std::vector<std::pair<std::string_view, std::string_view>>{
                                                       {"a", "1"}, {"b", ""}, {"", "2"}, {"c", "x=y"}}));
}

}  // namespace
}  // namespace marlinde::sync
