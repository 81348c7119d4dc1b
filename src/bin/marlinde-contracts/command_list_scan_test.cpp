// The command list and the functions it names cannot drift apart: the scan
// that exports the commands' signatures, run over the real command sources,
// finds each command of the list exactly once and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_commands/dispatch/command_list.hpp"
#include "signature_export.hpp"
#include "signature_scan.hpp"

namespace marlinde::contracts {
namespace {

namespace fs = std::filesystem;

TEST(CommandListScan, TheRealSourcesDefineExactlyTheCommandsOfTheList) {
    std::vector<std::string> scanned;
    for (const auto& entry : fs::recursive_directory_iterator(MARLINDE_DESKTOP_COMMANDS_DIR)) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp" || path.ends_with("_test.cpp") ||
            path.find("/testing/") != std::string::npos)
            continue;
        auto source = read_source_file(path);
        ASSERT_TRUE(source) << path << ": " << source.error().message();
        auto commands = scan_command_signatures(*source);
        ASSERT_TRUE(commands) << path << ": " << commands.error().joined();
        for (const auto& command : *commands) scanned.push_back(command.command);
    }
    std::vector<std::string> listed;
    for (const auto& command : desktop_commands::kDesktopCommands) listed.emplace_back(command.name);
    std::sort(scanned.begin(), scanned.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(scanned, listed);
}

}  // namespace
}  // namespace marlinde::contracts
