/*
 * Runs loggers against real files in a temporary directory and compares their full contents. The
 * fixture's open() builds a logger with a fixed clock, a file standing in for standard output and
 * a log file under "logs"; log_file() and stdout_text() read them back. The tests cover level
 * filtering, renderer entries, the process-wide route for library and GLib records, the fallback
 * without a log file, and raw writes while the log is held.
 */
#include "desktop_services/logging/logger.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/logging/glib_log_writer.hpp"
#include "desktop_services/logging/renderer_log.hpp"
#include "desktop_services/testing/files.hpp"

namespace marlinde::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Must agree with the time returned by the fixed clocks below, 09:30 on 1 March 2026.
constexpr std::string_view kHead = "[2026-03-01][09:30:00]";

class LoggerTest : public ::testing::Test {
protected:
    // Only the program level varies; other targets keep the default, info. This name hides the
    // POSIX function inside the fixture and its tests, which is why they call ::open.
    std::unique_ptr<Logger> open(LevelFilter program_level) {
        LoggerSettings settings;
        settings.program_level = program_level;
        settings.stdout_fd = stdout_file_fd();
        settings.file = LogFileSettings{.directory = dir.path() / "logs"};
        settings.clock = [] { return TimePoint(sys_days(year(2026) / 3 / 1).time_since_epoch() + 9h + 30min); };
        auto logger = Logger::open(std::move(settings));
        EXPECT_TRUE(logger) << logger.error().joined();
        return std::move(*logger);
    }
    int stdout_file_fd() {
        // Opened on first use and then shared, so a test that builds its own settings gets the
        // same descriptor.
        if (stdout_fd_ < 0) stdout_fd_ = ::open((dir.path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        return stdout_fd_;
    }
    std::string log_file() const { return testing::read_text(dir.path() / "logs" / "marlinde.log"); }
    std::string stdout_text() const { return testing::read_text(dir.path() / "stdout"); }
    // Runs after the test body, whose local logger is already destroyed, so nothing writes to the
    // descriptor after it is closed. The temporary directory is a member and goes later still.
    void TearDown() override {
        if (stdout_fd_ >= 0) ::close(stdout_fd_);
    }

    testing::TempDir dir;
    int stdout_fd_ = -1;
};

TEST_F(LoggerTest, WritesTheSameRecordToStandardOutputAndTheFile) {
    auto logger = open(LevelFilter::Info);
    logger->log(LogLevel::Info, "marlinde_desktop::window", "close request hides window to tray label=main");
    const std::string expected =
        std::string(kHead) + "[marlinde_desktop::window][INFO] close request hides window to tray label=main\n";
    EXPECT_EQ(log_file(), expected);
    EXPECT_EQ(stdout_text(), expected);
}

TEST_F(LoggerTest, OffSilencesTheProgramTargetsOnly) {
    // Off drops even errors, both for `marlinde_desktop` itself and for targets below it, while
    // Gtk is judged by the other level.
    auto logger = open(LevelFilter::Off);
    logger->log(LogLevel::Error, "marlinde_desktop::sync", "dropped");
    logger->log(LogLevel::Error, "marlinde_desktop", "dropped");
    logger->log(LogLevel::Info, "Gtk", "kept");
    logger->log(LogLevel::Debug, "Gtk", "dropped: other targets stay at info");
    EXPECT_EQ(log_file(), std::string(kHead) + "[Gtk][INFO] kept\n");
}

TEST_F(LoggerTest, RendererEntriesMapTheirLevelsExactly) {
    auto logger = open(LevelFilter::Info);
    // Level names are compared exactly: a capital letter, a leading space and an unknown word are
    // each refused, and none of them leaves a line in the file checked at the end.
    auto refused = record_renderer_log_entry(*logger, "Info", "x", std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "unsupported renderer log level: Info");
    EXPECT_FALSE(record_renderer_log_entry(*logger, " info", "x", std::nullopt));
    EXPECT_FALSE(record_renderer_log_entry(*logger, "fatal", "x", std::nullopt));

    ASSERT_TRUE(record_renderer_log_entry(*logger, "warning", "slow list", std::nullopt));
    // A context of nothing but spaces counts as no context, so the line is just "failed".
    ASSERT_TRUE(record_renderer_log_entry(*logger, "error", "failed", "   "));
    ASSERT_TRUE(record_renderer_log_entry(*logger, "info", "loaded", "v"));
    // Being filtered out is not an error: the call succeeds although nothing is written.
    ASSERT_TRUE(record_renderer_log_entry(*logger, "debug", "dropped at info", "x"));
    EXPECT_EQ(log_file(), std::string(kHead) + "[marlinde_desktop::renderer][WARN] slow list\n" + std::string(kHead) +
                              "[marlinde_desktop::renderer][ERROR] failed\n" + std::string(kHead) +
                              "[marlinde_desktop::renderer][INFO] loaded context=v\n");
}

TEST_F(LoggerTest, RendererDebugLinesPassAtDebugLevel) {
    auto logger = open(LevelFilter::Debug);
    // The newline inside the context comes out as a backslash and an n, so the entry stays one
    // record.
    ASSERT_TRUE(record_renderer_log_entry(*logger, "debug", "route", "operation=list\nforged"));
    EXPECT_EQ(log_file(),
              std::string(kHead) + "[marlinde_desktop::renderer][DEBUG] route context=operation=list\\nforged\n");
}

TEST_F(LoggerTest, ProcessLoggerReceivesLibraryAndGlibRecords) {
    auto logger = open(LevelFilter::Info);
    set_process_logger(logger.get());
    install_glib_log_writer();
    log_message(LogLevel::Warn, "marlinde_desktop::sync", "Cloud Sync pass failed");
    // GLib's warning level becomes WARN, while its message and info levels both become INFO. A
    // record without a domain gets the target "glib".
    g_log("Gtk", G_LOG_LEVEL_WARNING, "theme parsing error: %s", "gtk.css:1:1");
    g_log("WebKit", G_LOG_LEVEL_MESSAGE, "web process started");
    g_log(nullptr, G_LOG_LEVEL_INFO, "no domain");
    g_log("Gtk", G_LOG_LEVEL_DEBUG, "dropped: other targets stay at info");
    // Cleared while the logger still exists, since the sink holds a bare pointer to it. The record
    // sent next must not reach the file.
    set_process_logger(nullptr);
    log_message(LogLevel::Warn, "marlinde_desktop::sync", "not logged once the logger is gone");

    EXPECT_EQ(log_file(), std::string(kHead) + "[marlinde_desktop::sync][WARN] Cloud Sync pass failed\n" +
                              std::string(kHead) + "[Gtk][WARN] theme parsing error: gtk.css:1:1\n" +
                              std::string(kHead) + "[WebKit][INFO] web process started\n" + std::string(kHead) +
                              "[glib][INFO] no domain\n");
}

TEST_F(LoggerTest, ALogFileThatCannotBeOpenedLeavesStandardOutputAndIsReportedOnce) {
    // The log folder's place is taken by a file.
    testing::write_text(dir.path() / "logs", "not a folder");
    // Kept beside "logs", not in it, because that path is now a plain file and cannot hold
    // anything.
    const fs::path err = dir.path() / "stderr";
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(err_fd, 0);
    LoggerSettings settings;
    settings.stdout_fd = stdout_file_fd();
    settings.stderr_fd = err_fd;
    settings.file = LogFileSettings{.directory = dir.path() / "logs"};
    settings.clock = [] { return TimePoint(sys_days(year(2026) / 3 / 1).time_since_epoch() + 9h + 30min); };
    {
        // The inner block destroys the logger before its error descriptor is closed.
        auto logger = Logger::open_or_standard_output(std::move(settings));
        logger->log(LogLevel::Info, "marlinde_desktop::startup", "one");
        logger->log(LogLevel::Warn, "marlinde_desktop::tray", "two");
        // The fallback logger carries settings without a file, so callers can tell that no log
        // file is in use.
        EXPECT_FALSE(logger->settings().file);
    }
    ::close(err_fd);
    EXPECT_EQ(stdout_text(), std::string(kHead) + "[marlinde_desktop::startup][INFO] one\n" + std::string(kHead) +
                                 "[marlinde_desktop::tray][WARN] two\n");
    // The text is the error's chain of contexts joined by colons. Comparing the whole file shows
    // that the two later records added no further report.
    EXPECT_EQ(testing::read_text(err),
              "Marlinde log file unavailable: open desktop log: create log directory: Not a directory\n");
}

TEST_F(LoggerTest, UnbufferedWritesGiveWayWhileTheLogIsHeld) {
    auto logger = open(LevelFilter::Info);
    EXPECT_TRUE(logger->try_write_unbuffered("raw one\n"));
    // A crash inside a write: the writer's thread holds the log.
    bool nested = true;
    struct Probe {
        Logger* logger;
        bool* nested;
    } probe{logger.get(), &nested};
    // The callback runs while the mutex is held, once for standard output and once for the log
    // file.
    EXPECT_TRUE(logger->try_write_with(
        [](int, void* data) {
            auto* p = static_cast<Probe*>(data);
            *p->nested = p->logger->try_write_unbuffered("never written\n");
        },
        &probe));
    // `nested` starts as true, so this also fails if the callback never ran.
    EXPECT_FALSE(nested);
    // Raw text gets no time, target or level, as this path does not go through format_log_line.
    EXPECT_EQ(log_file(), "raw one\n");
}

}  // namespace
}  // namespace marlinde::logging
