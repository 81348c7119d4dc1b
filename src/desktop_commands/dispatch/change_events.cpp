/*
 * Serializes changed records to JSON and sends them out as named events, to the web views and then
 * to the native listeners registered for that name. Items, spaces and space types share one event
 * name, so a receiver can tell them apart only by the payload.
 */
#include "desktop_commands/dispatch/change_events.hpp"

#include "core/records/item_json.hpp"
#include "core/records/space_json.hpp"
#include "core/records/space_type_json.hpp"
#include "core/records/sync_json.hpp"

namespace marlinde::desktop_commands {

void ChangeEvents::listen(std::string_view event, Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back({std::string(event), std::move(listener)});
}

void ChangeEvents::emit(std::string_view event, std::string_view payload_json) {
    // Without web views the native listeners are not called either.
    if (!web_views_) return;
    if (!web_views_->deliver_to_web_views(event, payload_json)) return;
    // Listeners are copied under the lock and called after its release, because the mutex is not
    // recursive: one that calls listen() or emit() would otherwise deadlock.
    std::vector<Listener> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& registration : listeners_)
            if (registration.event == event) matching.push_back(registration.listener);
    }
    for (const auto& listener : matching) listener(payload_json);
}

void emit_item_changed(ChangeEvents& events, const ConsumableItem& item) {
    std::string payload;
    serialize_consumable_item(item, payload);
    events.emit(kItemsChangedEvent, payload);
}

void emit_space_changed(ChangeEvents& events, const Space& space) {
    std::string payload;
    serialize_space(space, payload);
    events.emit(kItemsChangedEvent, payload);
}

void emit_space_type_changed(ChangeEvents& events, const SpaceType& space_type) {
    std::string payload;
    serialize_space_type(space_type, payload);
    events.emit(kItemsChangedEvent, payload);
}

void emit_sync_status_changed(ChangeEvents& events, const SyncStatus& status) {
    events.emit(kSyncStatusChangedEvent, sync_status_json(status));
}

}  // namespace marlinde::desktop_commands
