#pragma once
// Test support: records restarts instead of starting anything.
#include <filesystem>
#include <vector>

#include "desktop_shell/updates/update_install.hpp"

namespace marlinde::updates::testing {

class FakeAppRestarter : public AppRestarter {
public:
    void restart(const std::filesystem::path& program) override { restarts.push_back(program); }
    std::vector<std::filesystem::path> restarts;
};

}  // namespace marlinde::updates::testing
