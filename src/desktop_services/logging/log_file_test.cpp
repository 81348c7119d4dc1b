/*
 * Exercises rotation, pruning and file modes on real files in a temporary directory. Each test
 * takes its settings from the fixture, opens a log in the "logs" subdirectory and then compares
 * names, contents or modes. Time comes from a clock moved by hand, so the names of rotated files
 * are known in advance.
 */
#include "desktop_services/logging/log_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/testing/files.hpp"

namespace marlinde::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Directory iteration has no specified order, so the names are sorted to let the tests compare
// whole lists.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A clock that the test moves by hand.
struct StepClock {
    // Midnight on 1 March 2026, which shows in file names as 20260301T000000.000Z.
    TimePoint now = TimePoint(sys_days(year(2026) / 3 / 1).time_since_epoch());
    // The returned function reads `now` through `this`, so changes reach a log that is already
    // open, and the clock must outlive that log.
    std::function<TimePoint()> fn() {
        return [this] { return now; };
    }
};

class LogFileTest : public ::testing::Test {
protected:
    // Repeated calls share one directory and clock, so a test can reopen the same log under
    // another limit. The "logs" directory is not created here; that is left to open() or the test.
    LogFileSettings settings(std::uint64_t max_bytes, std::size_t kept = 5) {
        return {.directory = dir.path() / "logs", .max_bytes = max_bytes, .kept_files = kept, .clock = clock.fn()};
    }
    testing::TempDir dir;
    StepClock clock;
};

TEST_F(LogFileTest, RotatesBeforeLinesThatWouldPassTheLimit) {
    auto file = RotatingLogFile::open(settings(20));
    ASSERT_TRUE(file) << file.error().joined();
    ASSERT_TRUE(file->write("0123456789\n"));  // 11 bytes
    ASSERT_TRUE(file->write("abcdefghi\n"));   // 21 would pass 20: the first file is moved aside
    // A rotation from here on would be stamped 000001.500, so the single 000000.000 name shows
    // that the next write does not rotate.
    clock.now += 1500ms;
    ASSERT_TRUE(file->write("x\n"));  // 12: fits

    EXPECT_EQ(names_in(dir.path() / "logs"),
              (std::vector<std::string>{"marlinde.log", "marlinde_20260301T000000.000Z.log"}));
    EXPECT_EQ(testing::read_text(dir.path() / "logs" / "marlinde_20260301T000000.000Z.log"), "0123456789\n");
    EXPECT_EQ(testing::read_text(dir.path() / "logs" / "marlinde.log"), "abcdefghi\nx\n");
}

TEST_F(LogFileTest, ALineLargerThanTheLimitGoesIntoAnEmptyFileWhole) {
    auto file = RotatingLogFile::open(settings(8));
    ASSERT_TRUE(file);
    // These 31 bytes exceed the limit of 8, but the file is still empty and there is nothing to
    // move aside.
    ASSERT_TRUE(file->write("a line longer than eight bytes\n"));
    EXPECT_EQ(names_in(dir.path() / "logs"), std::vector<std::string>{"marlinde.log"});
}

TEST_F(LogFileTest, RotatesAtOpeningWhenTheFileIsAlreadyFull) {
    fs::create_directories(dir.path() / "logs");
    // The temporary stream closes at the end of this statement, so all 20 bytes are in the file
    // before open() reads its size.
    std::ofstream(dir.path() / "logs" / "marlinde.log") << std::string(20, 'z');
    {
        // 20 bytes are below a limit of 21, so opening leaves the file in place; the later limit
        // of 20 counts the same file as full.
        auto below = RotatingLogFile::open(settings(21));
        ASSERT_TRUE(below);
        EXPECT_EQ(names_in(dir.path() / "logs").size(), 1u);
    }
    auto file = RotatingLogFile::open(settings(20));
    ASSERT_TRUE(file);
    EXPECT_EQ(names_in(dir.path() / "logs"),
              (std::vector<std::string>{"marlinde.log", "marlinde_20260301T000000.000Z.log"}));
    EXPECT_EQ(fs::file_size(dir.path() / "logs" / "marlinde.log"), 0u);
}

TEST_F(LogFileTest, KeepsTheFiveNewestRotationsAndLeavesOtherFilesAlone) {
    fs::create_directories(dir.path() / "logs");
    std::ofstream(dir.path() / "logs" / "notes.txt") << "mine";
    // It has the prefix and extension of a rotated file but no valid stamp, so pruning must pass
    // over it.
    std::ofstream(dir.path() / "logs" / "marlinde_old.log") << "not a rotation name";
    auto file = RotatingLogFile::open(settings(4));
    ASSERT_TRUE(file);
    // Each line is 4 bytes, exactly the limit, so every write after the first rotates.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(file->write(std::to_string(i) + "..\n"));
        clock.now += 1h;
    }
    // Seven rotations, at 01:00 to 07:00 before lines 1 to 7; the two oldest are gone.
    const auto names = names_in(dir.path() / "logs");
    EXPECT_EQ(names, (std::vector<std::string>{"marlinde.log", "marlinde_20260301T030000.000Z.log",
                                               "marlinde_20260301T040000.000Z.log", "marlinde_20260301T050000.000Z.log",
                                               "marlinde_20260301T060000.000Z.log", "marlinde_20260301T070000.000Z.log",
                                               "marlinde_old.log", "notes.txt"}));
    EXPECT_EQ(testing::read_text(dir.path() / "logs" / "marlinde_20260301T070000.000Z.log"), "6..\n");
    EXPECT_EQ(testing::read_text(dir.path() / "logs" / "marlinde.log"), "7..\n");
}

TEST_F(LogFileTest, RotationsWithinOneMillisecondKeepTheirOrder) {
    auto file = RotatingLogFile::open(settings(4, 2));
    ASSERT_TRUE(file);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(file->write(std::to_string(i) + "..\n"));
    // Three rotations under one time stamp; the counter orders them, the oldest is removed.
    EXPECT_EQ(names_in(dir.path() / "logs"),
              (std::vector<std::string>{"marlinde.log", "marlinde_20260301T000000.000Z_1.log",
                                        "marlinde_20260301T000000.000Z_2.log"}));
    // The highest counter must hold the line rotated last.
    EXPECT_EQ(testing::read_text(dir.path() / "logs" / "marlinde_20260301T000000.000Z_2.log"), "2..\n");
}

TEST_F(LogFileTest, DirectoryAndFileArePrivateAndAnOpenFileIsRestricted) {
    auto mode_of = [](const fs::path& path) {
        struct stat st {};
        // EXPECT is needed because a failing ASSERT returns without a value, which a lambda that
        // returns the mode cannot do.
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    const fs::path log = dir.path() / "logs" / "marlinde.log";
    {
        auto file = RotatingLogFile::open(settings(100));
        ASSERT_TRUE(file);
        EXPECT_EQ(mode_of(dir.path() / "logs"), 0700u);
        EXPECT_EQ(mode_of(log), 0600u);
    }
    // A file an earlier program left readable to others keeps its lines and loses the rest.
    for (const fs::perms loose :
         {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
          fs::perms::all}) {
        // The file exists already, so the creation mode has no effect and open() has to tighten it
        // explicitly.
        fs::permissions(log, loose);
        auto file = RotatingLogFile::open(settings(100));
        ASSERT_TRUE(file) << file.error().joined();
        EXPECT_EQ(mode_of(log), 0600u) << static_cast<int>(loose);
        ASSERT_TRUE(file->write("kept\n"));
    }
    // One line from each round shows that neither reopening truncated the file.
    EXPECT_EQ(testing::read_text(log), "kept\nkept\n");
}

}  // namespace
}  // namespace marlinde::logging
