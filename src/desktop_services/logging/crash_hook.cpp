/*
 * Turns a fatal signal, a terminate call or a reported fatal error into one report line for the
 * log and standard error. Installation copies everything the report needs into globals, prepares
 * the backtrace and the alternate stack, and only then sets the handlers, remembering those it
 * replaces. A crash enters through the signal or terminate handler, which builds the description,
 * calls report and passes the crash on. A flag per thread keeps a crash that goes through both
 * handlers to one report.
 */
#include "desktop_services/logging/crash_hook.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "desktop_services/logging/env_value.hpp"
#include "desktop_services/logging/fd_write.hpp"
#include "desktop_services/logging/log_line.hpp"
#include "desktop_services/logging/logger.hpp"

namespace marlinde::logging {
namespace {

// SIGABRT is in the list so that a plain abort() is reported too, not only faults.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Deeper stacks are cut to the innermost 64 frames.
constexpr int kMaxFrames = 64;

// Fixed-size copies made at installation; the handler reads only these.
template <std::size_t N>
struct FixedText {
    char data[N] = {};
    std::size_t size = 0;
    void set(std::string_view text) {
        // Longer text is cut without notice: 130 bytes given to a 128-byte field keep the first
        // 128. No terminating zero is stored, so the text must be read through view().
        size = std::min(text.size(), N);
        std::memcpy(data, text.data(), size);
    }
    std::string_view view() const { return {data, size}; }
};

struct CrashContext {
    FixedText<128> profile;
    FixedText<128> version;
    FixedText<256> session_type;
    FixedText<256> desktop;
    FixedText<64> backtrace_switch;
    bool backtrace_enabled = false;
};

CrashContext g_context;
// Indexed by signal number; only the entries of kSignals are filled in.
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
// Doubles as the sign for report_fatal_error that the context can be used.
std::atomic<bool> g_installed{false};
// Set on a thread once it has reported, so the abort that a terminate handler
// ends in is not reported twice.
thread_local bool t_reported = false;
// In static storage, so it needs no allocation and outlives any crash.
alignas(16) char g_alt_stack[64 * 1024];

std::int64_t now_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

// Carries the arguments of write_backtrace through the single void pointer of the logger's
// callback.
struct BacktraceWrite {
    std::string_view head;
    void** frames;
    int count;
};

// Runs as the logger's callback on the log's descriptor. backtrace_symbols_fd writes straight to a
// descriptor, where backtrace_symbols would allocate memory for its result.
void write_backtrace(int fd, void* data) {
    const auto* p = static_cast<const BacktraceWrite*>(data);
    (void)write_fully(fd, p->head);
    if (p->count > 0)
        ::backtrace_symbols_fd(p->frames, p->count, fd);
    else
        (void)write_fully(fd, "unsupported backtrace\n");
}

// Writes the report; `message` is the crash's description, already one line.
void report(std::string_view message) {
    void* frames[kMaxFrames];
    int count = 0;
    std::string_view status = "Disabled";
    // The status tells the cases apart: Disabled when the switch is off, Unsupported when it is on
    // but no frame was found, Captured otherwise.
    if (g_context.backtrace_enabled) {
        count = ::backtrace(frames, kMaxFrames);
        status = count > 0 ? "Captured" : "Unsupported";
    }

    LineBuffer line;
    line.append("Marlinde panic profile=");
    line.append(g_context.profile.view());
    line.append(" version=");
    line.append(g_context.version.view());
    line.append(" session_type=");
    line.append(g_context.session_type.view());
    line.append(" desktop=");
    line.append(g_context.desktop.view());
    line.append(" marlinde_backtrace=");
    line.append(g_context.backtrace_switch.view());
    line.append(" backtrace_status=");
    line.append(status);
    line.append(" message=");
    line.append(message);

    // There may be no logger yet, or its level may shut out the record; standard error gets the
    // line in either case.
    Logger* logger = process_logger();
    const bool logging = logger && logger->enabled(LogLevel::Error, kPanicLogTarget);
    // Read once, so the report and its backtrace carry the same time in the log.
    const std::int64_t seconds = now_seconds();
    if (logging) {
        LineBuffer record;
        append_record_head(record, seconds, kPanicLogTarget, LogLevel::Error);
        record.append_escaped(line.view());
        record.append("\n");
        logger->try_write_unbuffered(record.view());
    }
    (void)write_fully(2, line.view());
    (void)write_fully(2, "\n");
    // The frames go to the log alone. With Unsupported the block is still written, with a count of
    // 0 that makes write_backtrace print its replacement text.
    if (logging && status != "Disabled") {
        LineBuffer head;
        append_record_head(head, seconds, kPanicLogTarget, LogLevel::Error);
        head.append("Marlinde panic backtrace:\n");
        BacktraceWrite write{head.view(), frames, status == "Captured" ? count : 0};
        logger->try_write_with(write_backtrace, &write);
    }
}

// Returns views of string literals, so nothing is allocated inside a signal handler.
std::string_view signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (segmentation fault)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGFPE: return "SIGFPE (arithmetic exception)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGABRT: return "SIGABRT (aborted)";
    }
    return "unknown signal";
}

// Gives 0 without a context or on another processor type, and the caller then leaves the code
// address out.
std::uintptr_t program_counter(void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    // The calls below may change errno, and the earlier handler should see the value from the
    // moment of the signal.
    const int saved_errno = errno;
    if (!t_reported) {
        // Set before the report is written: if reporting itself raises another of these signals on
        // this thread, the handler skips the report and goes straight to handing on.
        t_reported = true;
        LineBuffer message;
        message.append("fatal signal ");
        message.append(signal_name(sig));
        // A fault names where it happened; a signal sent by a process does not.
        if (info && info->si_code > 0) {
            message.append(" at address ");
            message.append_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
            if (const std::uintptr_t pc = program_counter(context); pc != 0) {
                message.append(" in code at ");
                message.append_hex(pc);
            }
        }
        report(message.view());
    }
    const struct sigaction& previous = g_previous[sig];
    errno = saved_errno;
    // SA_SIGINFO tells which of the two handler fields is in use; they may share storage, so only
    // the matching one may be read.
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(sig, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    // Nothing before us: the default action, once this handler returns (a
    // fault repeats on return; a sent signal is delivered again by raise).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);
}

std::string exception_description() {
    std::exception_ptr current = std::current_exception();
    if (!current) return "terminate called without an active exception";
    std::string type = "an exception";
    // The type is also known for exceptions not derived from std::exception, such as a thrown int,
    // which have no what() to quote.
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
        type = status == 0 && demangled ? demangled : info->name();
        // __cxa_demangle returns memory from malloc, or null on failure, which free accepts.
        std::free(demangled);
    }
    try {
        // Throwing it again is the way to reach what(), as an exception_ptr gives no access to the
        // object it holds.
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return "uncaught exception " + type + ": " + e.what();
    } catch (...) {
        return "uncaught exception " + type;
    }
}

void on_terminate() {
    if (!t_reported) {
        t_reported = true;
        LineBuffer message;
        // Escaping keeps a what() of several lines on the one report line.
        message.append_escaped(exception_description());
        report(message.view());
    }
    // The handler before ours normally ends the process; abort covers having none, or one that
    // returns.
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

// Any value other than these two switches it on, even 00 or no.
bool switch_enables_backtrace(const std::string& value) { return value != "<unset>" && value != "0"; }

}  // namespace

// Leaves t_reported alone, so a real crash later on the same thread still gets its own report.
void report_fatal_error(std::string_view message) {
    if (!g_installed.load()) {
        (void)write_fully(2, message);
        (void)write_fully(2, "\n");
        return;
    }
    LineBuffer line;
    line.append_escaped(message);
    report(line.view());
}

void install_crash_hook(std::string_view profile, std::string_view version) {
    // A second installation would save our own handler as the previous one, and handing a signal
    // on would then call itself without end.
    if (g_installed.exchange(true)) return;
    g_context.profile.set(profile);
    g_context.version.set(version);
    g_context.session_type.set(env_value_or_unset("XDG_SESSION_TYPE"));
    g_context.desktop.set(env_value_or_unset("XDG_CURRENT_DESKTOP"));
    const std::string backtrace_switch = env_value_or_unset(kBacktraceSwitch);
    g_context.backtrace_switch.set(backtrace_switch);
    g_context.backtrace_enabled = switch_enables_backtrace(backtrace_switch);

    // The first backtrace() loads the unwinder, which may allocate: do it now.
    void* warm[1];
    (void)::backtrace(warm, 1);

    // A stack overflow needs a stack of its own to report from; keep one
    // that is already set (a sanitizer's, for instance).
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t alt{};
        alt.ss_sp = g_alt_stack;
        alt.ss_size = sizeof g_alt_stack;
        ::sigaltstack(&alt, nullptr);
    }

    // Comes after the context is filled and the backtrace warmed up, so the handlers find both
    // ready. SA_ONSTACK makes a handler use the alternate stack, and the old action goes into
    // g_previous for handing on.
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, &g_previous[sig]);
    }
    g_previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace marlinde::logging
