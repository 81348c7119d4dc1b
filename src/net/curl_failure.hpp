#pragma once
// Turns a failed libcurl transfer into our error. Network failures carry
// ErrorKind::Offline and phrases callers look for ("dns error", "error trying
// to connect", "connection refused", "connection reset", "connect timeout",
// "operation timed out"), also a connection closed before the whole reply
// arrived; curl's own text is always the innermost cause.
#include <string>

#include "core/error.hpp"

namespace marlinde::net {

// How far the transfer got when it failed.
enum class TransferPhase : unsigned char {
    Connecting,    // name lookup, TCP and TLS set-up
    AwaitingHead,  // request on its way, no response head yet
    ReadingBody,   // response head received
};

struct CurlFailure {
    int code = 0;       // the CURLcode
    long os_errno = 0;  // CURLINFO_OS_ERRNO
    TransferPhase phase = TransferPhase::Connecting;
    std::string curl_text;  // curl's error buffer, or curl_easy_strerror()
};

Error curl_transfer_error(const CurlFailure& failure);

}  // namespace marlinde::net
