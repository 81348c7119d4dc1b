// Times the real marlinde_desktop from its start to its first row on screen,
// with one and with 10,000 inbox items, next to the floor: a bare GTK window
// with a WebKitGTK view showing a page of text (bare_webkit_page.c). All run
// on an X server (Xvfb) and a session bus of the benchmark's own. The screen
// is read through Xlib every few milliseconds until the window is there, then
// each time the X server reports it drawn anew: the first row is there once
// the selected row's accent bar stands in the window (the floor's page draws
// the same bar beside its first line). Each program is started once to settle
// what a first start sets up (font caches, the web view's storage, the
// accessibility bus), then the three take turns, so a machine that grows
// busier or quieter meanwhile weighs on each alike; the table shows the
// medians, the single starts go to standard error. Beside the wall time each
// start's processor time is read: the user and system time of the program
// and of every process under it (the web, network and other processes WebKit
// starts) up to the moment it was seen, steadier than the wall time on a
// loaded machine; of it, the program's own process apart from those under it
// goes to standard error.
//
// Usage: marlinde_desktop_start_bench WORK_DIR MARLINDE_DESKTOP [STARTS]
// Prints one line a program: its first row and its ratio to each of two bare
// pages (as WebKitGTK draws by default, and drawn on the processor as our
// program draws), in wall time and in processor time.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_report.hpp"
#include "core/store.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "desktop_services/testing/child_process.hpp"
#include "desktop_shell/testing/x_server.hpp"
#include "desktop_shell/testing/x_window_named.hpp"

// Xlib's macros (None, Bool, Status) last, after every C++ header.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

namespace marlinde::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using marlinde::testing::ChildProcess;
using marlinde::testing::Environment;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kPollGap = std::chrono::milliseconds(4);
// The selected row's bar (the page's --brand colour, 4 px of border and
// inset shadow) and how tall a run of it must be: taller than any button,
// shorter than the 72 px row less its rounded corners.
constexpr std::uint32_t kAccent = 0x1f5e4a;
constexpr int kBarRun = 48;

// What the main window shows. Found by its title; the Quick Capture window's
// differs. Read through shared memory: a plain XGetImage sends the whole
// window over the X connection at every look, which kept the X server, and
// so the program drawing through it, busy half the time and slowed the
// starts being timed by a tenth. And read only when the X server reports the
// window drawn anew (its damage): a look every few milliseconds took the
// benchmark and the X server 60 to 110 ms of processor per start, on the
// same cores as the program being timed.
class Screen {
public:
    explicit Screen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) throw std::runtime_error("cannot open " + display);
        if (!XShmQueryExtension(display_)) throw std::runtime_error(display + " has no shared-memory images");
        int damage_error = 0;
        if (!XDamageQueryExtension(display_, &damage_event_, &damage_error))
            throw std::runtime_error(display + " does not report damage");
        // Windows come and go between a look at the tree and a look at one of them.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Screen() {
        forget();
        release();
        XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Whether the window shows its first row once it has changed, or after
    // `wait` without a change (not seen then). Until the window is there, a
    // look at the window tree every `wait`.
    bool next(std::chrono::milliseconds wait) {
        if (!window_) {
            auto window = marlinde::testing::window_named(display_, DefaultRootWindow(display_), "Marlinde");
            XWindowAttributes attributes{};
            if (!window || !XGetWindowAttributes(display_, *window, &attributes) ||
                attributes.map_state != IsViewable) {
                std::this_thread::sleep_for(wait);
                return false;
            }
            window_ = *window;
            damage_ = XDamageCreate(display_, *window_, XDamageReportNonEmpty);
            // What was drawn before the damage was asked for.
            return look();
        }
        if (!damaged(wait)) return false;
        XDamageSubtract(display_, damage_, 0, 0);
        return look();
    }

    // The next start's window is another one.
    void forget() {
        if (damage_) XDamageDestroy(display_, damage_);
        XSync(display_, True);
        damage_ = 0;
        window_.reset();
    }

private:
    // Whether the window was drawn within `wait`.
    bool damaged(std::chrono::milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        while (true) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == damage_event_ + XDamageNotify) {
                    // Those that queued behind it say the same.
                    while (XCheckTypedEvent(display_, damage_event_ + XDamageNotify, &event)) {
                    }
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            if (poll(&connection, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
                throw std::runtime_error("cannot wait on the X connection");
        }
    }

    bool look() {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, *window_, &attributes) || attributes.map_state != IsViewable)
            return false;
        XImage* image = image_for(attributes);
        if (!XShmGetImage(display_, *window_, image, 0, 0, AllPlanes)) return false;
        const bool direct = image->bits_per_pixel == 32;
        std::vector<int> runs(static_cast<std::size_t>(image->width), 0);
        for (int y = 0; y < image->height; ++y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < image->width; ++x) {
                const std::uint32_t pixel =
                    (direct ? line[x] : static_cast<std::uint32_t>(XGetPixel(image, x, y))) & 0xffffff;
                int& run = runs[static_cast<std::size_t>(x)];
                run = pixel == kAccent ? run + 1 : 0;
                if (run >= kBarRun) return true;
            }
        }
        return false;
    }

private:
    // A shared image of the window's size and depth, made again when either changes.
    XImage* image_for(const XWindowAttributes& attributes) {
        if (image_ && image_->width == attributes.width && image_->height == attributes.height &&
            image_->depth == attributes.depth)
            return image_;
        release();
        image_ = XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                 nullptr, &segment_, static_cast<unsigned>(attributes.width),
                                 static_cast<unsigned>(attributes.height));
        if (!image_) throw std::runtime_error("cannot make a shared-memory image");
        segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                                IPC_CREAT | 0600);
        if (segment_.shmid < 0) throw std::runtime_error("cannot make a shared-memory segment");
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        segment_.readOnly = False;
        XShmAttach(display_, &segment_);
        XSync(display_, False);
        // Gone once both ends detach, also when the benchmark dies.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        return image_;
    }

    void release() {
        if (!image_) return;
        XShmDetach(display_, &segment_);
        XSync(display_, False);
        image_->data = nullptr;
        XDestroyImage(image_);
        shmdt(segment_.shmaddr);
        image_ = nullptr;
    }

    Display* display_;
    int damage_event_ = 0;
    std::optional<Window> window_;
    Damage damage_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
};

struct ProcessorTime {
    double total = 0;  // `root` and every process under it
    double own = 0;    // `root` alone (for our program: not its web processes)
};

// The user and system time, in seconds, of `root` and of every process under it.
ProcessorTime processor_seconds(pid_t root) {
    struct Entry {
        pid_t parent = 0;
        double seconds = 0;
    };
    std::map<pid_t, Entry> processes;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& dir : fs::directory_iterator("/proc")) {
        const std::string name = dir.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(dir.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;  // gone meanwhile
        // The command name in parentheses may hold spaces: the fields follow its last ')'.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string skip;
        Entry entry;
        long user = 0;
        long system = 0;
        fields >> skip >> entry.parent;
        for (int i = 0; i < 9; ++i) fields >> skip;
        fields >> user >> system;
        entry.seconds = static_cast<double>(user + system) / tick;
        processes[std::stoi(name)] = entry;
    }
    ProcessorTime time;
    for (const auto& [pid, entry] : processes) {
        if (pid == root) time.own = entry.seconds;
        for (pid_t at = pid; at > 1;) {
            if (at == root) {
                time.total += entry.seconds;
                break;
            }
            auto up = processes.find(at);
            if (up == processes.end()) break;
            at = up->second.parent;
        }
    }
    return time;
}

struct Times {
    double first_row = 0;
    double processor = 0;      // up to the first row
    double own_processor = 0;  // of that, the program's own process
};

// A program to start and the profile folder it runs in (its home, its data
// and, for ours, its database).
struct Contender {
    std::string name;
    std::vector<std::string> command;
    fs::path profile;
};

// The X server, the session bus and the programs' starts on them.
class Bench {
public:
    explicit Bench(fs::path work) : work_(std::move(work)) {
        bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                     Environment{}, work_ / "bus.out", work_ / "bus.err");
        const auto deadline = Clock::now() + kStartLimit;
        while (bus_->out().find('\n') == std::string::npos) {
            if (Clock::now() > deadline) throw std::runtime_error("the session bus did not start: " + bus_->err());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string out = bus_->out();
        bus_address_ = out.substr(0, out.find('\n'));
    }

    // One start, ended once the window shows its first row.
    Times start_once(const Contender& contender) {
        const fs::path& profile = contender.profile;
        Environment env{
            {"HOME", (profile / "home").string()},
            {"XDG_DATA_HOME", (profile / "data").string()},
            {"XDG_CACHE_HOME", (profile / "cache").string()},
            {"XDG_RUNTIME_DIR", (profile / "run").string()},
            {"MARLINDE_DB", (profile / "marlinde.sqlite").string()},
            {"MARLINDE_PROFILE", std::nullopt},
            {"MARLINDE_LOG_LEVEL", std::nullopt},
            {"MARLINDE_ENABLE_GLOBAL_SHORTCUTS", "0"},
            {"DISPLAY", server_.display()},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_SESSION_TYPE", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
        };
        // WebKit's sandbox cannot start as root in a container.
        if (geteuid() == 0) env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
        Times times;
        const auto started = Clock::now();
        ChildProcess program(contender.command, env, profile / "desktop.out", profile / "desktop.err");
        screen_.forget();
        while (!screen_.next(kPollGap)) {
            if (!program.running())
                throw std::runtime_error(contender.name + " ended during its start: " + program.err());
            if (Clock::now() - started > kStartLimit)
                throw std::runtime_error(contender.name + " showed no first row within a minute");
        }
        times.first_row = std::chrono::duration<double>(Clock::now() - started).count();
        const ProcessorTime processor = processor_seconds(program.pid());
        times.processor = processor.total;
        times.own_processor = processor.own;
        return times;  // the program's group ends with `program`
    }

    // One settling start of each, then `count` rounds in which each starts once.
    std::vector<std::vector<Times>> take_turns(const std::vector<Contender>& contenders, int count) {
        for (const auto& contender : contenders) (void)start_once(contender);
        std::vector<std::vector<Times>> all(contenders.size());
        for (int round = 0; round < count; ++round)
            for (std::size_t i = 0; i < contenders.size(); ++i) all[i].push_back(start_once(contenders[i]));
        return all;
    }

private:
    fs::path work_;
    marlinde::testing::XServer server_;
    Screen screen_{server_.display()};
    std::optional<ChildProcess> bus_;
    std::string bus_address_;
};

// A profile folder with a database of `items` inbox captures.
fs::path make_profile(const fs::path& work, const std::string& name, std::size_t items) {
    const fs::path profile = work / name;
    fs::remove_all(profile);
    for (const char* dir : {"home", "data", "cache", "run"}) fs::create_directories(profile / dir);
    fs::permissions(profile / "run", fs::perms::owner_all);
    auto store = open_local_store_at(profile / "marlinde.sqlite");
    if (!store) throw std::runtime_error("create store: " + store.error().joined());
    for (std::size_t i = 0; i < items; ++i) {
        auto item = capture_item_in_store(*store, fmt::format("Benchmark capture {} to read and sort", i), std::nullopt,
                                          std::nullopt, "desktop_hotkey", {});
        if (!item) throw std::runtime_error("capture: " + item.error().joined());
    }
    return profile;
}

std::string in_ms(const std::vector<double>& values) {
    std::string out;
    for (double value : values) out += fmt::format("{}{:.0f}", out.empty() ? "" : " ", value * 1e3);
    return out;
}

// The medians of a program's starts: wall time to the first row and processor time up to it.
struct Medians {
    double wall = 0;
    double processor = 0;
};

Medians report(const std::string& what, const std::vector<Times>& starts) {
    std::vector<double> wall;
    std::vector<double> processor;
    std::vector<double> own;
    for (const auto& times : starts) {
        wall.push_back(times.first_row);
        processor.push_back(times.processor);
        own.push_back(times.own_processor);
    }
    std::fprintf(stderr,
                 "  desktop start, %s: first row (ms): %s; processor (ms): %s; of which its own process (median): "
                 "%.0f ms\n",
                 what.c_str(), in_ms(wall).c_str(), in_ms(processor).c_str(), median(own) * 1e3);
    return {median(wall), median(processor)};
}

int run(const fs::path& work, const fs::path& program, int count) {
    fs::create_directories(work);
    Bench bench(work);
    const fs::path bare_profile = make_profile(work, "bare-page", 0);
    const std::vector<Contender> contenders{
        {"bare WebKitGTK page", {MARLINDE_BARE_WEBKIT_PAGE}, bare_profile},
        {"bare page drawn on the processor", {MARLINDE_BARE_WEBKIT_PAGE, "processor"}, bare_profile},
        {"marlinde_desktop, 1 item", {program.string()}, make_profile(work, "items-1", 1)},
        {"marlinde_desktop, 10000 items", {program.string()}, make_profile(work, "items-10000", 10000)},
    };
    const auto starts = bench.take_turns(contenders, count);
    std::vector<Medians> medians;
    for (std::size_t i = 0; i < contenders.size(); ++i) medians.push_back(report(contenders[i].name, starts[i]));

    // Two floors: the bare page as WebKitGTK draws it by default (through
    // GL, which under Xvfb means a software GL driver), and drawn as our
    // program draws its pages, on the processor; the second is the stricter.
    const Medians& bare = medians[0];
    const Medians& processor_drawn = medians[1];
    std::printf("%-30s %8s %12s %8s %8s %12s %8s %8s\n", "scenario", "size", "first row", "/ bare", "/ drawn",
                "cpu", "/ bare", "/ drawn");
    const auto line = [&](const char* scenario, std::size_t size, const Medians& ours) {
        std::printf("%-30s %8zu %12s %8.2f %8.2f %12s %8.2f %8.2f\n", scenario, size, format_time(ours.wall).c_str(),
                    ours.wall / bare.wall, ours.wall / processor_drawn.wall, format_time(ours.processor).c_str(),
                    ours.processor / bare.processor, ours.processor / processor_drawn.processor);
    };
    line("bare WebKitGTK page", 1, bare);
    line("bare page drawn on processor", 1, processor_drawn);
    line("desktop start to first row", 1, medians[2]);
    line("desktop start to first row", 10000, medians[3]);
    return 0;
}

}  // namespace
}  // namespace marlinde::bench

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: marlinde_desktop_start_bench WORK_DIR MARLINDE_DESKTOP [STARTS]\n");
        return 2;
    }
    const int count = argc > 3 ? std::atoi(argv[3]) : 7;
    if (count < 1) {
        std::fprintf(stderr, "STARTS must be at least 1\n");
        return 2;
    }
    try {
        return marlinde::bench::run(argv[1], argv[2], count);
    } catch (const std::exception& failure) {
        // Thrown, not exited: the programs, the bus and the X server end with their owners.
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
