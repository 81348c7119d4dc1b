/*
 * Checks which names count as working files and which of those the sweep deletes. The first test
 * reads owners out of generated and handwritten names. The second fills a directory with work of a
 * dead process, of this one and of another program, runs remove_abandoned_work_files over it and
 * looks at what is left.
 */
#include "backup/temp_directory.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "backup/abandoned_work.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::backup {
namespace {

namespace fs = std::filesystem;

// Only names of our own form say whose they are: the sweep never takes
// another program's file for ours.
TEST(WorkFileNames, OnlyOurOwnFormsNameAnOwner) {
    // Round trip: a name just made must lead back to this process, whichever kind it is.
    for (auto kind : {WorkKind::Import, WorkKind::Export, WorkKind::Archive})
        EXPECT_EQ(work_file_owner(work_file_name(kind)), ::getpid());
    // Many refused names are one step from a valid one, so a loosened check shows up by name: "--"
    // leaves no digits, and 1234567890 has one digit too many.
    const std::pair<const char*, std::optional<pid_t>> cases[] = {
        {".marlinde-import-42-Ab3xY9", 42},
        {".marlinde-export-7-000000", 7},
        {".marlinde-backup-123-zzzzzz.tmp", 123},
        {".marlinde-backup-123-zzzzzz.tmp.k3x9q0", 123},  // libzip's file, renamed over ours when complete
        {".marlinde-backup-123-zzzzzz", std::nullopt},    // an archive's name ends with .tmp
        {".marlinde-backup-123-zzzzzz.tmp.k3x9q", std::nullopt},
        {".marlinde-export-7-000000.k3x9q0", std::nullopt},
        {".marlinde-import-42-Ab3xY9.tmp", std::nullopt},
        {".marlinde-import-42-Ab3xY", std::nullopt},
        {".marlinde-import-42-Ab3x-9", std::nullopt},
        {".marlinde-import-x2-Ab3xY9", std::nullopt},
        {".marlinde-import-0-Ab3xY9", std::nullopt},
        {".marlinde-import--Ab3xY9", std::nullopt},
        {".marlinde-import-1234567890-Ab3xY9", std::nullopt},
        {".tmpAb3xY9", std::nullopt},  // the generic temporary name of other programs
        {".marlinde-backup-Ab3xY9.tmp", std::nullopt},
        {"marlinde-import-42-Ab3xY9", std::nullopt},
    };
    for (const auto& [name, owner] : cases) EXPECT_EQ(work_file_owner(name), owner) << name;
}

TEST(WorkFileNames, TheSweepRemovesOnlyWhatADeadOwnerLeft) {
    testing::TempDir dir;
    // Gives a process id whose process has surely ended. The wait matters: until the child is
    // reaped, its id still exists.
    pid_t dead = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited from the test process.
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    auto make = [&](const std::string& name, bool directory) {
        if (directory) {
            // The nested file means that removal has to be recursive.
            fs::create_directories(dir / name / "inner");
            std::ofstream(dir / name / "inner" / "file") << "x";
        } else {
            std::ofstream(dir / name) << "x";
        }
    };
    const std::string abandoned_dir = ".marlinde-import-" + std::to_string(dead) + "-Ab3xY9";
    const std::string abandoned_file = ".marlinde-backup-" + std::to_string(dead) + "-Ab3xY9.tmp";
    // Its owner is dead too, so only the callback passed to the sweep can save it.
    const std::string kept_by_caller = ".marlinde-export-" + std::to_string(dead) + "-Ab3xY9";
    const std::string running = ".marlinde-import-" + std::to_string(::getpid()) + "-Ab3xY9";
    const std::string foreign = ".tmpAb3xY9";
    make(abandoned_dir, true);
    make(abandoned_file, false);
    make(kept_by_caller, true);
    make(running, true);
    make(foreign, true);
    remove_abandoned_work_files(dir.path(), [&](std::string_view name) { return name == kept_by_caller; });
    EXPECT_FALSE(fs::exists(dir / abandoned_dir));
    EXPECT_FALSE(fs::exists(dir / abandoned_file));
    // Looks for the innermost file, since a directory that was emptied but kept would also be a
    // failure.
    EXPECT_TRUE(fs::exists(dir / kept_by_caller / "inner" / "file"));
    EXPECT_TRUE(fs::exists(dir / running / "inner" / "file"));
    EXPECT_TRUE(fs::exists(dir / foreign / "inner" / "file"));
}

}  // namespace
}  // namespace marlinde::backup
