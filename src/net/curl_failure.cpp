/*
 * Maps a curl result code, the socket errno and the phase reached to an Error of two levels, with
 * a fixed message outside and curl's text as its cause. The errno phrase refines connect, send and
 * receive failures. TLS codes are tested together after the switch, and whatever remains becomes a
 * general HTTP failure.
 */
#include "net/curl_failure.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <string_view>

namespace marlinde::net {
namespace {

// The socket errors that say the network or the peer is gone, by their phrase.
std::string_view errno_phrase(long os_errno) {
    // An empty result means that the errno has no phrase here, as with 0 or EACCES. Callers test
    // for that and choose a message without one.
    switch (os_errno) {
        case ECONNREFUSED: return "connection refused";
        case ENETUNREACH:
        case ENETDOWN: return "network unreachable";
        case EHOSTUNREACH:
        case EHOSTDOWN: return "host unreachable";
        case ETIMEDOUT: return "connection timed out";
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE: return "connection reset";
        default: return {};
    }
}

bool is_tls_failure(int code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT: return true;
        default: return false;
    }
}

Error with_curl_cause(std::string message, const CurlFailure& failure, ErrorKind kind) {
    // The kind sits on the inner error, next to curl's text; the outer error carries only the
    // message.
    return Error(std::move(message), Error(failure.curl_text, kind));
}

Error offline(std::string message, const CurlFailure& failure) {
    return with_curl_cause(std::move(message), failure, ErrorKind::Offline);
}

}  // namespace

Error curl_transfer_error(const CurlFailure& failure) {
    const auto phrase = errno_phrase(failure.os_errno);
    switch (failure.code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return offline("dns error: failed to lookup address information", failure);
        case CURLE_COULDNT_CONNECT:
            // ECONNREFUSED gives "error trying to connect: connection refused", while EACCES gives
            // the bare "error trying to connect". Both count as offline, since no connection was
            // made.
            if (phrase.empty()) return offline("error trying to connect", failure);
            return offline("error trying to connect: " + std::string(phrase), failure);
        case CURLE_OPERATION_TIMEDOUT:
            // curl reports a slow connect and a slow transfer with the same code, so only the
            // phase can tell them apart.
            if (failure.phase == TransferPhase::Connecting)
                return offline("error trying to connect: connect timeout", failure);
            return offline("operation timed out", failure);
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            // Here the errno decides the kind as well as the words: ECONNRESET yields an offline
            // "connection reset", but an errno of 0 leaves the kind Unspecified, as nothing then
            // shows that the network is at fault.
            if (!phrase.empty()) return offline(std::string(phrase), failure);
            return with_curl_cause(failure.code == CURLE_SEND_ERROR ? "connection failed while sending the request"
                                                                    : "connection failed while reading the reply",
                                   failure, ErrorKind::Unspecified);
        // A connection that ends before the reply does is a network failure like a reset: the
        // request may well succeed later, and a refresh met by it must not end the session.
        case CURLE_GOT_NOTHING:
            return offline("connection reset: server closed the connection without a reply", failure);
        case CURLE_PARTIAL_FILE: return offline("connection reset: reply body ended early", failure);
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_BAD_CONTENT_ENCODING: return with_curl_cause("invalid HTTP reply", failure, ErrorKind::Unspecified);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return with_curl_cause("invalid URL", failure, ErrorKind::Unspecified);
        case CURLE_OUT_OF_MEMORY: return with_curl_cause("out of memory", failure, ErrorKind::Unspecified);
        default: break;
    }
    // TLS codes have no case in the switch above, so they arrive here through its default.
    if (is_tls_failure(failure.code)) {
        // A captive portal or a broken network path is the usual cause, so these count as offline.
        if (failure.code == CURLE_PEER_FAILED_VERIFICATION)
            return offline("error trying to connect: TLS certificate not trusted", failure);
        return offline("error trying to connect: TLS handshake failed", failure);
    }
    // Codes without a message of their own end here, for example CURLE_FAILED_INIT, and do not
    // count as offline.
    return with_curl_cause("HTTP request failed", failure, ErrorKind::Unspecified);
}

}  // namespace marlinde::net
