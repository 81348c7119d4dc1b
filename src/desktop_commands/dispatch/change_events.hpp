#pragma once
// The two change events of the desktop program. An event goes to every web
// view first and, only when that succeeded, to the native listeners (the
// set-up hook's, which wake the automatic sync). Emitting never fails its
// caller: a payload or a delivery that fails is dropped without a trace.
// Commands emit after their store operation has returned (no store lock is
// held) and before they answer.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/item.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"
#include "core/records/sync_records.hpp"
#include "desktop_commands/dispatch/ports.hpp"

namespace marlinde::desktop_commands {

inline constexpr std::string_view kItemsChangedEvent = "marlinde://items-changed";
inline constexpr std::string_view kSyncStatusChangedEvent = "marlinde://sync-status-changed";

class ChangeEvents {
public:
    using Listener = std::function<void(std::string_view payload_json)>;

    explicit ChangeEvents(std::shared_ptr<WebViewEvents> web_views) : web_views_(std::move(web_views)) {}

    // A native listener of one event name; listeners are never removed.
    void listen(std::string_view event, Listener listener);
    void emit(std::string_view event, std::string_view payload_json);

private:
    struct Registration {
        std::string event;
        Listener listener;
    };
    std::shared_ptr<WebViewEvents> web_views_;
    std::mutex mutex_;
    std::vector<Registration> listeners_;
};

void emit_item_changed(ChangeEvents& events, const ConsumableItem& item);
void emit_space_changed(ChangeEvents& events, const Space& space);
void emit_space_type_changed(ChangeEvents& events, const SpaceType& space_type);
void emit_sync_status_changed(ChangeEvents& events, const SyncStatus& status);

}  // namespace marlinde::desktop_commands
