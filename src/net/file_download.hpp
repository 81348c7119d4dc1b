#pragma once
// Large replies straight to disk, so a package is never held in memory.
#include <filesystem>

#include "core/error.hpp"
#include "net/http_transport.hpp"

namespace marlinde::net {

// Sends `request` and streams the body of a 2xx reply into a new file at `path`
// (mode 0600, replacing a file already there), under the request's cap. The
// file is removed again when the status is not 2xx or the body breaks off;
// both show in the returned response as usual. Fails before sending when the
// file cannot be created.
Result<HttpResponse> download_to_file(HttpTransport& transport, const HttpRequest& request,
                                      const std::filesystem::path& path);

}  // namespace marlinde::net
