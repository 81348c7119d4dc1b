#include "core/database_file/database_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "core/assets/file_io.hpp"
#include "core/database_file/commit_clock.hpp"
#include "core/database_file/file_identity.hpp"
#include "core/database_file/log_files.hpp"
#include "core/database_file/open_files.hpp"

namespace marlinde {
namespace {

// What changes which file a name in a folder stands for; writes into files
// (SQLite's own, every transaction) are left out.
constexpr std::uint32_t kNameEvents =
    IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
constexpr std::chrono::milliseconds kLookEvery{1000};

Error system_error(const std::string& what) { return Error(what, errno_error(errno)); }

}  // namespace

struct DatabaseWatch::Impl {
    int inotify = -1;
    int stop = -1;
    std::function<void()> on_moved;
    std::thread thread;

    ~Impl() {
        if (inotify >= 0) ::close(inotify);
        if (stop >= 0) ::close(stop);
    }

    // Until the next look: a second, or the moment the writes will have
    // been quiet long enough when a commit came since the last checkpoint.
    static int wait_ms() {
        if (!database_file::unsettled()) return static_cast<int>(kLookEvery.count());
        auto due = database_file::last_commit() + kIdleBeforeCheckpoint - std::chrono::steady_clock::now();
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(due).count();
        return static_cast<int>(std::clamp<std::int64_t>(ms, 0, kLookEvery.count()));
    }

    void run() {
        bool told = false;
        const int commits = database_file::commit_wake_descriptor();
        std::array<pollfd, 3> waits{pollfd{inotify, POLLIN, 0}, pollfd{stop, POLLIN, 0}, pollfd{commits, POLLIN, 0}};
        alignas(inotify_event) char events[4096];
        for (;;) {
            int ready = ::poll(waits.data(), commits >= 0 ? 3 : 2, wait_ms());
            if (ready < 0 && errno != EINTR) return;
            if (waits[1].revents & POLLIN) return;
            if (waits[0].revents & POLLIN)
                while (::read(inotify, events, sizeof events) > 0) {}
            if (waits[2].revents & POLLIN) database_file::drain_commit_wake();
            if (database_file::look_at_open_files() && !told) {
                told = true;
                on_moved();
            }
            // A log another process wrote is found at a later look; one that
            // could not be truncated now (a reader in it) is tried again then.
            if (std::chrono::steady_clock::now() - database_file::last_commit() >= kIdleBeforeCheckpoint) {
                (void)database_file::take_unsettled();
                (void)database_file::checkpoint_logs();
            }
        }
    }
};

DatabaseWatch::DatabaseWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DatabaseWatch::~DatabaseWatch() {
    std::uint64_t one = 1;
    if (::write(impl_->stop, &one, sizeof one) < 0) {
        // The thread still ends with the process.
    }
    if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::unique_ptr<DatabaseWatch>> DatabaseWatch::start(const std::filesystem::path& database,
                                                            std::function<void()> on_moved) {
    if (database_file::is_special_database_path(database)) return std::unique_ptr<DatabaseWatch>();
    auto impl = std::make_unique<Impl>();
    impl->on_moved = std::move(on_moved);
    impl->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl->inotify < 0) return system_error("watch the profile's folder");
    impl->stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->stop < 0) return system_error("watch the profile's folder");
    std::error_code error;
    std::set<std::filesystem::path> folders{std::filesystem::absolute(database, error).parent_path()};
    if (auto target = std::filesystem::canonical(database, error); !error) {
        folders.insert(target.parent_path());
        database_file::remove_logs_of_ended_processes(target);
    }
    for (const auto& folder : folders)
        if (::inotify_add_watch(impl->inotify, folder.c_str(), kNameEvents) < 0)
            return system_error("watch the profile's folder " + folder.string());
    auto* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<DatabaseWatch>(new DatabaseWatch(std::move(impl)));
}

}  // namespace marlinde
