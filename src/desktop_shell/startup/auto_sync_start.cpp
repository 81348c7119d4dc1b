#include "desktop_shell/startup/auto_sync_start.hpp"

#include "desktop_commands/dispatch/change_events.hpp"
#include "desktop_commands/sync_background.hpp"
#include "desktop_shell/gtk/ports.hpp"
#include "sync/auto_sync/auto_sync_channel.hpp"
#include "sync/auto_sync/auto_sync_loop.hpp"

namespace marlinde::desktop_shell {

namespace {

// The automatic sync thread's view of the program: a store of its own for
// each due run, and passes started through the run slot shared with the
// sync commands.
class DesktopAutoSyncHost final : public sync::AutoSyncHost {
public:
    DesktopAutoSyncHost(std::shared_ptr<desktop::DesktopApp> app, app::SharedSyncRunState slot)
            : app_(std::move(app)), slot_(std::move(slot)) {}

    Result<LocalStore> open_store() override {
        if (app_->settings().open_store) return app_->settings().open_store();
        return sync::AutoSyncHost::open_store();
    }

    Result<SyncStatus> start_sync_run(LocalStore& store) override {
        return desktop::run_sync_command_in_background(app_, store, slot_, "auto_sync",
                                                       desktop::sync_pass_step("sync_run_once"));
    }

private:
    std::shared_ptr<desktop::DesktopApp> app_;
    app::SharedSyncRunState slot_;
};

}  // namespace

void start_auto_sync(DesktopRuntime& runtime) {
    auto channel = sync::AutoSyncChannel::make();
    // Queued before any listener exists, so it is always the first message.
    (void)channel.sender.send(sync::AutoSyncTrigger::Startup);

    desktop::ChangeEvents& events = runtime.app->events();
    events.listen(desktop::kItemsChangedEvent, [sender = channel.sender](std::string_view payload) {
        sync::notify_auto_sync_local_change(sender, payload);
    });
    events.listen(desktop::kSyncStatusChangedEvent, [sender = channel.sender](std::string_view payload) {
        sync::forward_sync_status_to_auto_sync(sender, payload);
    });

    auto host = std::make_shared<DesktopAutoSyncHost>(runtime.app, runtime.sync_run_state);
    auto receiver = std::make_shared<sync::AutoSyncReceiver>(std::move(channel.receiver));
    gtk::spawn_detached_thread([host, receiver] { sync::run_auto_sync_loop(host, std::move(*receiver)); });
    // The hook's own sender goes with `channel`; the listeners keep the queue open.
}

}  // namespace marlinde::desktop_shell
