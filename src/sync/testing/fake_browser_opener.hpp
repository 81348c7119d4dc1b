#pragma once
// Test support: a browser opener that keeps the addresses it was asked to
// open, or refuses with a given text.
#include <optional>
#include <string>
#include <vector>

#include "sync/auth/browser_opener.hpp"

namespace marlinde::sync::testing {

class FakeBrowserOpener final : public BrowserOpener {
public:
    Result<void> open_url(std::string_view url) override {
        if (refusal) return Error(*refusal);
        opened.emplace_back(url);
        return ok();
    }

    std::vector<std::string> opened;
    std::optional<std::string> refusal;
};

}  // namespace marlinde::sync::testing
