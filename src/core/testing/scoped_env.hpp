#pragma once
// Test support: sets (or, given null or nullopt, unsets) one environment
// variable for a scope and puts the old value back afterwards.
#include <cstdlib>
#include <optional>
#include <string>

namespace marlinde::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
            : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace marlinde::testing
