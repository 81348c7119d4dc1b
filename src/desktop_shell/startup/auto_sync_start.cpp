#include "desktop_shell/startup/auto_sync_start.hpp"

#include "commands/application/background_sync.hpp"
#include "desktop_commands/dispatch/change_events.hpp"
#include "desktop_commands/dispatch/app_handle.hpp"
#include "desktop_shell/gtk/ports.hpp"
#include "sync/auto_sync/auto_sync_channel.hpp"
#include "sync/auto_sync/auto_sync_loop.hpp"

namespace marlinde::desktop_shell {

void start_auto_sync(DesktopRuntime& runtime) {
    auto channel = sync::AutoSyncChannel::make();
    // Queued before any listener exists, so it is always the first message.
    (void)channel.sender.send(sync::AutoSyncTrigger::Startup);

    desktop_commands::ChangeEvents& events = runtime.app->events();
    events.listen(desktop_commands::kItemsChangedEvent, [sender = channel.sender](std::string_view payload) {
        sync::notify_auto_sync_local_change(sender, payload);
    });
    events.listen(desktop_commands::kSyncStatusChangedEvent, [sender = channel.sender](std::string_view payload) {
        sync::forward_sync_status_to_auto_sync(sender, payload);
    });

    auto host = std::make_shared<application::AutoSyncPassHost>(desktop_commands::background_sync(runtime.app, runtime.sync_run_state));
    auto receiver = std::make_shared<sync::AutoSyncReceiver>(std::move(channel.receiver));
    gtk::spawn_detached_thread([host, receiver] { sync::run_auto_sync_loop(host, std::move(*receiver)); });
    // The hook's own sender goes with `channel`; the listeners keep the queue open.
}

}  // namespace marlinde::desktop_shell
