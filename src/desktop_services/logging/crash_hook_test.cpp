/*
 * Tests the crash hook by really crashing, each time in a forked child so that the test process
 * survives. run_child sets up the child's environment, standard error, logger and hook, lets it
 * crash, and returns its wait status with both texts. The tests compare these with the exact
 * report line, the way the process ended and what the log holds.
 */
#include "desktop_services/logging/crash_hook.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/logging/logger.hpp"
#include "desktop_services/testing/files.hpp"

namespace marlinde::logging {
namespace {

namespace fs = std::filesystem;

// The status is the raw value from waitpid, to be read with the WIF macros.
struct ChildOutcome {
    int status = 0;
    std::string stderr_text;
    std::string log_text;
};

// Runs `crash` in a child process with a logger on `dir` and the hook
// installed; the child must die of what `crash` does (or exit on its own).
ChildOutcome run_child(const fs::path& dir, const char* backtrace_switch, const std::function<void()>& before_hook,
                       const std::function<void(Logger&)>& crash) {
    const fs::path err = dir / "stderr";
    const pid_t pid = ::fork();
    // The child leaves through _exit or a signal and never returns into the test runner, which
    // would otherwise go on running tests in two processes.
    if (pid == 0) {
        ::alarm(20);  // a deadlocked hook ends as SIGALRM, not as a hung test
        // Redirected before the logger and hook exist, so everything they write to descriptor 2
        // lands in the file.
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::setenv("XDG_SESSION_TYPE", "x11", 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        if (backtrace_switch)
            ::setenv(kBacktraceSwitch, backtrace_switch, 1);
        else
            ::unsetenv(kBacktraceSwitch);
        LoggerSettings settings;
        settings.stdout_fd = -1;
        settings.file = LogFileSettings{.directory = dir / "logs"};
        auto logger = Logger::open(std::move(settings));
        // The codes 90 and 91 mean that no logger could be opened and that the crash did not end
        // the process. A failed assertion prints the raw status, on Linux 90 * 256 = 23040 or 91 *
        // 256 = 23296.
        if (!logger) ::_exit(90);
        set_process_logger(logger->get());
        // Must run before the installation, as the hook remembers only handlers that are already
        // set.
        before_hook();
        install_crash_hook("stable", "0.3.0");
        crash(**logger);
        ::_exit(91);
    }
    ChildOutcome outcome;
    ::waitpid(pid, &outcome.status, 0);
    // Read after waitpid, when the child has ended and can write no more.
    outcome.stderr_text = testing::read_text(err);
    outcome.log_text = testing::read_text(dir / "logs" / "marlinde.log");
    return outcome;
}

void nothing() {}

constexpr std::string_view kLineStart =
    "Marlinde panic profile=stable version=0.3.0 session_type=x11 desktop=<unset> marlinde_backtrace=";

TEST(CrashHook, SignalWithBacktraceOffReportsOnceAndDiesOfTheSignal) {
    testing::TempDir dir;
    // A raised signal has no fault address, so the expected message ends after the signal's name.
    const auto outcome = run_child(dir.path(), nullptr, nothing, [](Logger&) { ::raise(SIGABRT); });
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
    const std::string line =
        std::string(kLineStart) + "<unset> backtrace_status=Disabled message=fatal signal SIGABRT (aborted)";
    EXPECT_EQ(outcome.stderr_text, line + "\n");
    // The first line break is also the last character, so the log holds exactly one record.
    ASSERT_EQ(outcome.log_text.find('\n'), outcome.log_text.size() - 1) << outcome.log_text;
    // Only the end is compared, because the record begins with a time that changes from run to
    // run.
    EXPECT_TRUE(outcome.log_text.ends_with("[marlinde_desktop::panic][ERROR] " + line + "\n")) << outcome.log_text;
    EXPECT_EQ(outcome.log_text.find("backtrace:"), std::string::npos);
}

TEST(CrashHook, UncaughtExceptionReportsItsTypeAndTheBacktrace) {
    testing::TempDir dir;
    const auto outcome = run_child(dir.path(), "1", nothing, [](Logger&) {
        // Thrown on a thread of its own, where nothing catches it; in the test body GoogleTest's
        // own catch could stop it before terminate.
        std::thread([] { throw std::runtime_error("boom\nsecond line"); }).join();
    });
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
    // One report, then the runtime's own (the handler before ours); the abort
    // that ends them is not reported again.
    EXPECT_EQ(outcome.stderr_text, std::string(kLineStart) +
                                       "1 backtrace_status=Captured message=uncaught exception "
                                       "std::runtime_error: boom\\nsecond line\n"
                                       "terminate called after throwing an instance of 'std::runtime_error'\n"
                                       "  what():  boom\nsecond line\n");
    const auto backtrace = outcome.log_text.find("[marlinde_desktop::panic][ERROR] Marlinde panic backtrace:\n");
    ASSERT_NE(backtrace, std::string::npos) << outcome.log_text;
    // The head searched for is 59 bytes long, so more than 21 bytes must come after it.
    EXPECT_GT(outcome.log_text.size(), backtrace + 80);  // frames follow the head line
    EXPECT_LT(outcome.log_text.find("Marlinde panic profile=stable"), backtrace);
}

// Uses only write and _exit, which are allowed in a signal handler. The code 42 differs from the
// codes run_child uses for its own failures.
void previous_handler(int) {
    constexpr char text[] = "previous handler ran\n";
    (void)!::write(2, text, sizeof text - 1);
    ::_exit(42);
}

TEST(CrashHook, HandsTheSignalToTheHandlerInstalledBeforeIt) {
    testing::TempDir dir;
    // signal() sets a handler without SA_SIGINFO, so this takes the hook's branch for handlers
    // that get just the signal number.
    const auto outcome = run_child(
        dir.path(), "0", [] { ::signal(SIGSEGV, previous_handler); }, [](Logger&) { ::raise(SIGSEGV); });
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 42);
    // The report comes first and the earlier handler's text second, which shows the order of
    // handing on.
    EXPECT_EQ(outcome.stderr_text, std::string(kLineStart) +
                                       "0 backtrace_status=Disabled message=fatal signal SIGSEGV "
                                       "(segmentation fault)\nprevious handler ran\n");
}

TEST(CrashHook, ACrashWhileTheLogIsHeldStillReportsOnStandardError) {
    testing::TempDir dir;
    const auto outcome = run_child(dir.path(), "1", nothing, [](Logger& logger) {
        // The signal is raised inside the logger's callback, while the log is held. If the hook
        // waited for the log here, it would wait for its own thread, and the alarm would end the
        // child with SIGALRM instead of SIGABRT.
        logger.try_write_with([](int, void*) { ::raise(SIGABRT); }, nullptr);
    });
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
    EXPECT_TRUE(outcome.stderr_text.starts_with(std::string(kLineStart) + "1 backtrace_status=Captured"))
        << outcome.stderr_text;
    // Both the report record and the backtrace are given up for the log, and standard error still
    // has the line.
    EXPECT_EQ(outcome.log_text, "");
}

}  // namespace
}  // namespace marlinde::logging
