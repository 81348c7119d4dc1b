/*
 * Passes the URL to the opener and, on failure, adds context to its error.
 */
#include "sync/auth/browser_opener.hpp"

namespace marlinde::sync {

Result<void> open_sign_in_in_browser(BrowserOpener& opener, std::string_view url) {
    auto opened = opener.open_url(url);
    if (!opened) return Error("open Cloud Sync sign-in in browser: " + opened.error().joined());
    return ok();
}

}  // namespace marlinde::sync
