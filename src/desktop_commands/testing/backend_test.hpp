#pragma once
// A command test against the Cloud Sync test backend: the backend started
// with one account ("a@example.test", "secret-1"), the environment override
// that points Cloud Sync at it for the test, and a profile not signed in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop_commands/testing/command_harness.hpp"
#include "sync_backend/test_backend.hpp"

namespace marlinde::desktop_commands::testing {

class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = sync_backend::start_backend_with_user(email, password);
        ASSERT_TRUE(started) << started.error().joined();
        backend = std::move(started->backend);
        user_id = started->user_id;
        env = backend->cloud_sync_environment();
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : env) ::unsetenv(name.c_str());
    }

    const std::string email = "a@example.test";
    const std::string password = "secret-1";
    std::unique_ptr<sync_backend::TestBackend> backend;
    std::string user_id;
    std::vector<std::pair<std::string, std::string>> env;
    CommandHarness harness;
};

}  // namespace marlinde::desktop_commands::testing
