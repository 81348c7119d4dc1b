/*
 * Feeds a table of hand-made failures to curl_transfer_error() and checks the message, the cause
 * and the offline kind of each result. No transfer is run, so curl's codes and the errno values
 * can be combined freely. A new branch in the mapping is covered by adding a row.
 */
#include "net/curl_failure.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace marlinde::net {
namespace {

// Failures that loopback tests cannot stage (a failed name lookup, an
// unreachable network) and the choice by phase, against the messages that the
// offline classification looks for.
TEST(CurlTransferErrorTest, NamesEachFailureAndKeepsCurlsText) {
    // The first three fields are the input; `message` is the expected outer text and `offline`
    // whether the error must count as a network failure.
    struct Case {
        int code;
        long os_errno;
        TransferPhase phase;
        std::string message;
        bool offline;
    };
    // Codes repeat where errno or phase changes the outcome. CURLE_OPERATION_TIMEDOUT names the
    // connect time-out in Connecting but "operation timed out" in both later phases, and
    // CURLE_RECV_ERROR is offline with ECONNRESET but not with errno 0.
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, TransferPhase::Connecting, "dns error: failed to lookup address information",
         true},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, TransferPhase::Connecting, "dns error: failed to lookup address information",
         true},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, TransferPhase::Connecting, "error trying to connect: connection refused",
         true},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, TransferPhase::Connecting, "error trying to connect: network unreachable",
         true},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, TransferPhase::Connecting, "error trying to connect: host unreachable",
         true},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, TransferPhase::Connecting, "error trying to connect: connection timed out",
         true},
        {CURLE_COULDNT_CONNECT, EACCES, TransferPhase::Connecting, "error trying to connect", true},
        {CURLE_OPERATION_TIMEDOUT, 0, TransferPhase::Connecting, "error trying to connect: connect timeout", true},
        {CURLE_OPERATION_TIMEDOUT, 0, TransferPhase::AwaitingHead, "operation timed out", true},
        {CURLE_OPERATION_TIMEDOUT, 0, TransferPhase::ReadingBody, "operation timed out", true},
        {CURLE_RECV_ERROR, ECONNRESET, TransferPhase::AwaitingHead, "connection reset", true},
        {CURLE_SEND_ERROR, EPIPE, TransferPhase::AwaitingHead, "connection reset", true},
        {CURLE_RECV_ERROR, ENETUNREACH, TransferPhase::ReadingBody, "network unreachable", true},
        {CURLE_RECV_ERROR, 0, TransferPhase::ReadingBody, "connection failed while reading the reply", false},
        {CURLE_SEND_ERROR, 0, TransferPhase::AwaitingHead, "connection failed while sending the request", false},
        {CURLE_SSL_CONNECT_ERROR, 0, TransferPhase::Connecting, "error trying to connect: TLS handshake failed", true},
        {CURLE_PEER_FAILED_VERIFICATION, 0, TransferPhase::Connecting,
         "error trying to connect: TLS certificate not trusted", true},
        {CURLE_SSL_CACERT_BADFILE, 0, TransferPhase::Connecting, "error trying to connect: TLS handshake failed", true},
        {CURLE_GOT_NOTHING, 0, TransferPhase::AwaitingHead,
         "connection reset: server closed the connection without a reply", true},
        {CURLE_PARTIAL_FILE, 0, TransferPhase::ReadingBody, "connection reset: reply body ended early", true},
        {CURLE_WEIRD_SERVER_REPLY, 0, TransferPhase::AwaitingHead, "invalid HTTP reply", false},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, TransferPhase::Connecting, "invalid URL", false},
        {CURLE_FAILED_INIT, 0, TransferPhase::Connecting, "HTTP request failed", false},
    };
    for (const auto& c : cases) {
        // All rows share the same expectations below, so a failure needs the code and errno to
        // show which row it came from.
        SCOPED_TRACE(::testing::Message() << "curl code " << c.code << " errno " << c.os_errno);
        auto error = curl_transfer_error({c.code, c.os_errno, c.phase, "curl's own words"});
        // Compares the whole chain, outermost first: an extra level or a lost curl text fails as
        // surely as a wrong message.
        EXPECT_EQ(error.chain(), (std::vector<std::string>{c.message, "curl's own words"}));
        // Asked of the outer error although the mapping puts the kind on the inner one, so this
        // relies on is() looking through the causes.
        EXPECT_EQ(error.is(ErrorKind::Offline), c.offline);
    }
}

}  // namespace
}  // namespace marlinde::net
