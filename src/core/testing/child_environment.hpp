#pragma once
// Test support: the environment a child process is started with, built
// before the fork so that the child only execs.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace marlinde::testing {

using Environment = std::map<std::string, std::optional<std::string>>;  // nullopt: unset

// This process's environment, less the variables `inherited` refuses, with
// `changes` applied; "NAME=value" texts in name order.
inline std::vector<std::string> environment_with(const Environment& changes,
                                                 const std::function<bool(std::string_view)>& inherited = {}) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = text.substr(0, equals);
        if (!inherited || inherited(name)) merged[std::string(name)] = std::string(text.substr(equals + 1));
    }
    for (const auto& [name, value] : changes) {
        if (value)
            merged[name] = *value;
        else
            merged.erase(name);
    }
    std::vector<std::string> out;
    out.reserve(merged.size());
    for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
    return out;
}

}  // namespace marlinde::testing
