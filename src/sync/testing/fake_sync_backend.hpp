/*
 * Every operation first passes through enter(), which logs its name and may return a scripted
 * failure before anything else happens. What gets past it reads or changes the shared vault:
 * pushes append events under rising sequence numbers, pulls page through them by cursor, and
 * assets and the snapshot are stored and handed back. The request logs and the switches belong to
 * one fake, while the vault outlives any single fake that shares it.
 */
#pragma once
// Test support: a SyncBackend in memory. One vault, shared by every fake made
// with the same Vault, so several devices can sync through it. Records the
// operations it is called with, in order; switches script replies and faults.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/records/sync_json.hpp"
#include "sync/sync_backend.hpp"

namespace marlinde::sync::testing {

struct FakeVault {
    // A push or pull dereferences serverSeq, so an event seeded here by hand needs one, and
    // next_seq must then be moved past it to keep numbers unique.
    std::vector<SyncEvent> events;  // in server order, each with its serverSeq
    std::optional<SyncSnapshot> snapshot;
    std::map<std::string, Bytes> files;  // by asset id
    // The number the next new event gets; the latest one given is next_seq - 1, which is 0 for a
    // vault without events.
    std::int64_t next_seq = 1;
    int devices = 0;
    std::optional<std::int64_t> last_ack;
};

class FakeSyncBackend final : public SyncBackend {
public:
    explicit FakeSyncBackend(std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>())
            : vault_(std::move(vault)) {}

    FakeVault& vault() { return *vault_; }

    Result<SyncBootstrapResponse> bootstrap(const SyncBootstrapRequest& request) override {
        TRY(enter("bootstrap"));
        bootstraps.push_back(request);
        SyncBootstrapResponse reply;
        reply.vault_id = "vault_1";
        // A device that brings an id keeps it. Others are numbered from the vault's count, so two
        // new devices on different fakes get device_1 and device_2.
        reply.device_id = request.device_id ? *request.device_id : "device_" + std::to_string(++vault_->devices);
        if (vault_->snapshot) reply.latest_snapshot = json::RawJsonText{json::write_text(*vault_->snapshot)};
        reply.latest_server_seq = latest_seq_override.value_or(vault_->next_seq - 1);
        return reply;
    }
    // Pushing is idempotent by client_op_id. With a and b stored as 1 and 2, a push of b and c
    // answers 2 and 3 and stores only c.
    Result<std::vector<SyncPushAck>> push_events(const SyncPushRequest& request) override {
        TRY(enter("push_events"));
        pushed_counts.push_back(request.events.size());
        std::vector<SyncPushAck> replies;
        for (const SyncEvent& event : request.events) {
            auto known = std::find_if(vault_->events.begin(), vault_->events.end(),
                                      [&](const SyncEvent& e) { return e.client_op_id == event.client_op_id; });
            std::int64_t seq = 0;
            if (known != vault_->events.end()) {
                seq = *known->server_seq;
            } else {
                SyncEvent stored = event;
                stored.server_seq = seq = vault_->next_seq++;
                vault_->events.push_back(std::move(stored));
            }
            // Limits the replies, not the storing: with a limit of 1 and three new events, the
            // vault keeps all three and one is acknowledged. This imitates a partly acknowledged
            // push.
            if (!ack_only_first || replies.size() < *ack_only_first) replies.push_back({event.client_op_id, seq});
        }
        return replies;
    }
    Result<SyncPullResponse> pull_events(const SyncPullRequest& request) override {
        TRY(enter("pull_events"));
        pull_cursors.push_back(request.after_server_seq);
        // A scripted page ignores the cursor and page_size, and repeats until the test resets it.
        if (pull_reply) return *pull_reply;
        SyncPullResponse page;
        page.latest_server_seq = vault_->next_seq - 1;
        // Events lie in ascending order, so the page takes the lowest numbers past the cursor.
        // With events 1 to 4, cursor 1 and page_size 2, it holds 2 and 3 while the latest stays 4,
        // which shows that more remain.
        for (const SyncEvent& event : vault_->events)
            if (*event.server_seq > request.after_server_seq && page.events.size() < page_size)
                page.events.push_back(event);
        return page;
    }
    Result<void> upload_asset(std::string_view, std::string_view, const ItemAsset& asset, ByteView bytes) override {
        TRY(enter("upload_asset"));
        vault_->files[asset.id] = Bytes(bytes.begin(), bytes.end());
        return ok();
    }
    Result<std::optional<Bytes>> download_asset(std::string_view, std::string_view, const ItemAsset& asset) override {
        TRY(enter("download_asset"));
        // Runs before the lookup, so the hook can add or remove the file and change the result of
        // this same download.
        if (on_download) on_download(asset);
        auto found = vault_->files.find(asset.id);
        // A missing file is a success with no value, distinct from the error that fail_next
        // produces.
        if (found == vault_->files.end()) return std::optional<Bytes>();
        return std::optional<Bytes>(found->second);
    }
    Result<void> upload_snapshot(std::string_view, std::string_view, const SyncSnapshot& snapshot) override {
        TRY(enter("upload_snapshot"));
        vault_->snapshot = snapshot;
        return ok();
    }
    Result<std::optional<SyncSnapshot>> download_snapshot(std::string_view, std::string_view) override {
        TRY(enter("download_snapshot"));
        return vault_->snapshot;
    }
    Result<void> ack(std::string_view, std::string_view, std::int64_t server_seq) override {
        TRY(enter("ack"));
        vault_->last_ack = server_seq;
        acks.push_back(server_seq);
        return ok();
    }

    std::vector<std::string> calls;
    std::vector<SyncBootstrapRequest> bootstraps;
    std::vector<std::size_t> pushed_counts;
    std::vector<std::int64_t> pull_cursors;
    std::vector<std::int64_t> acks;

    std::size_t page_size = 100;
    std::optional<std::size_t> ack_only_first;          // acknowledge only the first N pushed events
    std::optional<std::int64_t> latest_seq_override;    // bootstrap's latestServerSeq
    std::optional<SyncPullResponse> pull_reply;         // every page
    std::map<std::string, Error> fail_next;             // one-shot failure by operation name
    std::function<void(const ItemAsset&)> on_download;  // runs inside download_asset

private:
    Result<void> enter(const std::string& operation) {
        // Logged before the fault check, so a failed call still appears in calls, though not in
        // the lists its operation fills afterwards.
        calls.push_back(operation);
        if (auto fault = fail_next.find(operation); fault != fail_next.end()) {
            // Copied out first, because erasing the entry destroys the stored error. With the
            // entry gone, the next call of that operation succeeds.
            Error error = fault->second;
            fail_next.erase(fault);
            return error;
        }
        return ok();
    }

    std::shared_ptr<FakeVault> vault_;
};

}  // namespace marlinde::sync::testing
