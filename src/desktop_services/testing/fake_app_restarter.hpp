#pragma once
// Test support: records restarts instead of starting anything.
#include <filesystem>
#include <vector>

#include "desktop_services/updates/update_install.hpp"

namespace marlinde::testing {

class FakeAppRestarter : public updates::AppRestarter {
public:
    void restart(const std::filesystem::path& program) override { restarts.push_back(program); }
    std::vector<std::filesystem::path> restarts;
};

}  // namespace marlinde::testing
