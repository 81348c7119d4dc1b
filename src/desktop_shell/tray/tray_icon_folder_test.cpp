#include "desktop_shell/tray/tray_icon_folder.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/testing/files.hpp"

namespace marlinde::desktop_shell {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TrayIconFolderTest, TheFoldersOfEndedProcessesGoAndEverythingElseStays) {
    marlinde::testing::TempDir dir;
    const fs::path run = dir.path() / "run";
    const pid_t ended = ended_process();
    const pid_t other_ended = ended_process();
    EXPECT_EQ(tray_icon_folder(run, 42), run / "com.marlinde.desktop-tray-42");

    fs::create_directories(tray_icon_folder(run, ended) / "inner");
    marlinde::testing::write_text(tray_icon_folder(run, ended) / "marlinde-tray.png", "png");
    fs::create_directories(tray_icon_folder(run, ::getpid()));
    // A link with a stale name is not ours to follow; a file with one is not a folder.
    fs::create_directories(dir.path() / "elsewhere");
    marlinde::testing::write_text(dir.path() / "elsewhere/keep.txt", "keep");
    fs::create_directory_symlink(dir.path() / "elsewhere", tray_icon_folder(run, other_ended));
    // Names that are not a tray icon folder's.
    const std::string ended_name = tray_icon_folder(run, ended).filename().string();
    const std::vector<std::string> others{ended_name + "x", "com.marlinde.desktop-tray-",
                                          "com.marlinde.desktop-tray--1", "other-tray-1"};
    for (const auto& name : others) fs::create_directories(run / name);

    remove_stale_tray_icon_folders(run);
    std::vector<std::string> expected = others;
    expected.push_back(tray_icon_folder(run, other_ended).filename().string());
    expected.push_back(tray_icon_folder(run, ::getpid()).filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(run), expected);
    EXPECT_EQ(marlinde::testing::read_text(dir.path() / "elsewhere/keep.txt"), "keep");

    // A runtime directory that is not there is no failure.
    remove_stale_tray_icon_folders(dir.path() / "missing");
}

}  // namespace
}  // namespace marlinde::desktop_shell
