#pragma once
// The HttpTransport of the programs, on libcurl: HTTP/1.1 only, peer and host
// verified against the system's CA store, no redirects, no verbose output, no
// signals. The connect limit is curl's own; the head and body limits are
// watched from the transfer's callbacks, with curl's overall time-out set past
// their sum as a backstop.
//
// One transport keeps its connections open between requests and serves one
// request at a time (concurrent sends wait for each other); use one transport
// per thread for parallel requests.
#include <memory>

#include "core/error.hpp"
#include "net/http_transport.hpp"

namespace marlinde::net {

// Whether libcurl (and the TLS and other libraries it loads) can be called;
// the error names the library that cannot be loaded. A feature that talks
// HTTP asks before it begins its work.
Result<void> require_http_library();

// Fails only when libcurl cannot be loaded or set up (its global init runs
// once per process).
Result<std::unique_ptr<HttpTransport>> make_curl_http_transport();

}  // namespace marlinde::net
