#pragma once
// Opening an address in the system's default browser (the desktop shell's
// opener); tests capture the address with testing/fake_browser_opener.hpp.
#include <string_view>

#include "core/error.hpp"

namespace marlinde::sync {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    virtual Result<void> open_url(std::string_view url) = 0;
};

// "open Cloud Sync sign-in in browser: {}" with the opener's error in full.
Result<void> open_sign_in_in_browser(BrowserOpener& opener, std::string_view url);

}  // namespace marlinde::sync
