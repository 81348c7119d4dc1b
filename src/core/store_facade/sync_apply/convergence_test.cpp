// Two devices change their stores, exchange their journals through a server
// that orders the pushed events, and end with the same items, spaces and
// space types.
#include <algorithm>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/items/reorder.hpp"
#include "core/store_facade/items/star.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/store_facade/spaces/space_types.hpp"
#include "core/store_facade/spaces/spaces.hpp"
#include "core/store_facade/sync/journal_exchange.hpp"
#include "core/store_facade/sync/sync_state.hpp"
#include "core/store_facade/sync_apply/pulled_events.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/sync_sign_in.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

// Assigns server sequence numbers in push order and serves pages after a cursor.
class InMemorySyncServer {
public:
    std::vector<SyncPushAck> push(std::vector<SyncEvent> events) {
        std::vector<SyncPushAck> acks;
        for (auto& event : events) {
            event.server_seq = next_seq_++;
            acks.push_back({event.client_op_id, *event.server_seq});
            log_.push_back(std::move(event));
        }
        return acks;
    }
    std::vector<SyncEvent> pull_after(std::int64_t cursor, std::size_t limit) const {
        std::vector<SyncEvent> page;
        for (const auto& event : log_)
            if (*event.server_seq > cursor && page.size() < limit) page.push_back(event);
        return page;
    }

private:
    std::vector<SyncEvent> log_;
    std::int64_t next_seq_ = 1;
};

class Device {
public:
    Device(LocalStore store, std::string name) : store_(std::move(store)), name_(std::move(name)) {
        if (!set_sync_account(store_, {"global", "user_1", std::nullopt})) throw std::runtime_error("sign in");
    }

    LocalStore& store() { return store_; }
    const std::string& name() const { return name_; }

    std::vector<std::string> ids(const std::string& sql) {
        std::vector<std::string> out;
        auto db = *store_.lock();
        for (auto& row : testing::SqlProbe(*db).rows(sql)) out.push_back(row[0]);
        return out;
    }
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        auto db = *store_.lock();
        return testing::SqlProbe(*db).rows(sql);
    }

    void push(InMemorySyncServer& server) {
        auto pending = list_pending_sync_events(store_);
        ASSERT_TRUE(pending) << pending.error().joined();
        auto marked =
            mark_sync_events_pushed(store_, testing::stored_sign_in(store_), server.push(std::move(*pending)));
        ASSERT_TRUE(marked) << marked.error().joined();
    }
    void pull(InMemorySyncServer& server, std::size_t page_size) {
        while (true) {
            auto state = load_sync_state(store_);
            ASSERT_TRUE(state) << state.error().joined();
            auto page = server.pull_after(state->last_pulled_server_seq, page_size);
            if (page.empty()) return;
            auto cursor = apply_sync_events(store_, page);
            ASSERT_TRUE(cursor) << name_ << ": " << cursor.error().joined();
            ASSERT_EQ(*cursor, *page.back().server_seq);
        }
    }

private:
    LocalStore store_;
    std::string name_;
};

template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& values) {
    return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
}

bool chance(std::mt19937& rng, int percent) { return std::uniform_int_distribution<int>(1, 100)(rng) <= percent; }

// One random item change. Refusals of the store (an archived space, say) are
// part of normal use and are ignored.
void change_items(Device& device, std::mt19937& rng, int& counter) {
    auto items = device.ids("select id from items order by id");
    auto spaces = device.ids("select id from spaces where status = 'active' order by id");
    int choice = items.empty() ? 0 : std::uniform_int_distribution<int>(0, 7)(rng);
    std::string tag = device.name() + "-" + std::to_string(++counter);
    switch (choice) {
        case 0: {
            std::optional<std::string_view> space;
            if (chance(rng, 70)) space = pick(rng, spaces);
            (void)capture_item_in_store(device.store(), chance(rng, 30) ? "why " + tag + "?" : "note " + tag,
                                        std::nullopt, space, "desktop", {});
            break;
        }
        case 1: (void)set_item_starred_in_store(device.store(), pick(rng, items), chance(rng, 60)); break;
        case 2: (void)update_item_body_in_store(device.store(), pick(rng, items), "edited " + tag); break;
        case 3: (void)update_item_space_in_store(device.store(), pick(rng, items), pick(rng, spaces)); break;
        case 4: (void)delete_item_in_store(device.store(), pick(rng, items)); break;
        case 5: (void)restore_item_in_store(device.store(), pick(rng, items)); break;
        default: {
            auto queue = chance(rng, 50) ? QueueId::Inbox : QueueId::Questions;
            auto view = device.ids(std::string("select id from items where status != 'deleted' and queue_id = '") +
                                   std::string(to_text(queue)) + "' order by sort_key");
            std::shuffle(view.begin(), view.end(), rng);
            (void)reorder_items_in_store(device.store(), queue, std::nullopt, view);
        }
    }
}

const std::vector<std::string> kSharedNames{"Work", "work", "Home", "Ideas (2)"};

// One random change of spaces or space types. With `shared_names`, names come
// from a small pool both devices draw from, so they clash across devices.
void change_spaces(Device& device, std::mt19937& rng, int& counter, bool shared_names = false) {
    auto spaces = device.ids("select id from spaces where is_system = 0 order by id");
    auto types = device.ids("select id from space_types order by id");
    auto active_types = device.ids("select id from space_types where status = 'active' order by id");
    auto custom_types = device.ids("select id from space_types where is_system = 0 order by id");
    std::string name = "Name " + device.name() + " " + std::to_string(++counter);
    if (shared_names) name = pick(rng, kSharedNames);
    switch (std::uniform_int_distribution<int>(0, 8)(rng)) {
        case 0: (void)create_space_in_store(device.store(), name, pick(rng, active_types)); break;
        case 1:
            if (!spaces.empty()) (void)rename_space_in_store(device.store(), pick(rng, spaces), name);
            break;
        case 2:
            if (!spaces.empty()) (void)archive_space_in_store(device.store(), pick(rng, spaces));
            break;
        case 3:
            if (!spaces.empty()) (void)restore_space_in_store(device.store(), pick(rng, spaces));
            break;
        case 4:
            if (!spaces.empty())
                (void)update_space_type_in_store(device.store(), pick(rng, spaces), pick(rng, active_types));
            break;
        case 5: (void)create_space_type_in_store(device.store(), name); break;
        case 6:
            if (!custom_types.empty()) (void)rename_space_type_in_store(device.store(), pick(rng, custom_types), name);
            break;
        case 7:
            if (!custom_types.empty())
                (void)archive_space_type_in_store(device.store(), pick(rng, custom_types), pick(rng, active_types));
            break;
        default: (void)restore_space_type_in_store(device.store(), pick(rng, types));
    }
}

// Everything but updated_at: pulled renames, restores and moves take the
// entry's own creation time, which the journal writer reads a moment after
// the change's time.
std::vector<std::vector<std::string>> content(Device& device) {
    auto all = device.rows(
        "select 'item', id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
        "created_at, coalesce(deleted_at, '-'), coalesce(purge_after, '-'), "
        "coalesce(starred_at, '-') from items order by id");
    for (auto& row : device.rows("select 'space', id, name, normalized_name, space_type_id, status, is_system, "
                                 "created_at, coalesce(archived_at, '-') from spaces order by id"))
        all.push_back(row);
    for (auto& row : device.rows("select 'type', id, name, sort_order, status, is_system, created_at, "
                                 "coalesce(archived_at, '-') from space_types order by id"))
        all.push_back(row);
    return all;
}

void run_convergence_rounds(bool clashing_names);

TEST(SyncConvergence, TwoDevicesExchangingJournalsEndWithTheSameContent) { run_convergence_rounds(false); }

// Both devices create and rename spaces and space types with the same names
// while offline: pulls never fail on a name, and both end with the same names.
TEST(SyncConvergence, DevicesCreatingTheSameNamesOfflineConverge) { run_convergence_rounds(true); }

void run_convergence_rounds(bool clashing_names) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        testing::TempDir dir;
        // Both devices start from the same store, seeded rows and all.
        {
            auto first = open_local_store_at(dir / "a.sqlite");
            ASSERT_TRUE(first) << first.error().joined();
            auto db = *first->lock();
            testing::SqlProbe(*db).exec("vacuum into '" + (dir / "b.sqlite").string() + "'");
        }
        auto opened_a = open_local_store_at(dir / "a.sqlite");
        auto opened_b = open_local_store_at(dir / "b.sqlite");
        ASSERT_TRUE(opened_a && opened_b);
        Device a(std::move(*opened_a), "a");
        Device b(std::move(*opened_b), "b");
        InMemorySyncServer server;
        int counter = 0;

        for (int round = 0; round < 6; ++round) {
            // Spaces and space types change on one device per round (on both
            // when names clash); items on both.
            Device& spaces_device = round % 2 == 0 ? a : b;
            for (int i = 0; i < 3; ++i) change_spaces(spaces_device, rng, counter, clashing_names);
            // The other device only creates: concurrent changes of one space
            // have no conflict rule, only clashing names have.
            if (clashing_names) {
                Device& other = round % 2 == 0 ? b : a;
                auto name = pick(rng, kSharedNames);
                if (chance(rng, 50))
                    (void)create_space_in_store(other.store(), name, "space_type_other");
                else
                    (void)create_space_type_in_store(other.store(), name);
            }
            for (int i = 0; i < 8; ++i) change_items(chance(rng, 50) ? a : b, rng, counter);

            // Each device syncs in its own order: push then pull, or pull then
            // push so that pulled events meet still-pending local changes.
            for (Device* device : {&a, &b}) {
                auto page = std::uniform_int_distribution<std::size_t>(1, 6)(rng);
                if (chance(rng, 50)) {
                    device->push(server);
                    device->pull(server, page);
                } else {
                    device->pull(server, page);
                    device->push(server);
                }
            }
            // Let the first device catch up with what the second pushed.
            a.pull(server, 100);
            ASSERT_EQ(content(a), content(b)) << "after round " << round;
        }
        EXPECT_GT(server.pull_after(0, 100000).size(), 50u);
    }
}

}  // namespace
}  // namespace marlinde
