/*
 * Keeps tokens per user in two maps: ready pairs in entries, and undecoded text in raw_secrets,
 * which a load consults first. A save or remove clears the user's raw text too, so the two maps
 * cannot disagree afterwards. The fail switches stay on until the test turns them off, and a
 * refused operation changes neither map.
 */
#pragma once
// Test support: a SyncTokenStore in memory, with switches that make its next
// operations fail like an unreachable Secret Service.
#include <map>
#include <optional>
#include <string>

#include "sync/token_store/token_store.hpp"

namespace marlinde::sync::testing {

class MemoryTokenStore final : public SyncTokenStore {
public:
    Result<std::optional<SyncTokenPair>> load(std::string_view user_id) override {
        // Counted before the switch is checked, so refused loads are included; removes counts the
        // same way.
        ++loads;
        if (fail_load) return Error("load Cloud Sync token from secret store", Error("memory store refuses loads"));
        if (auto raw = raw_secrets.find(std::string(user_id)); raw != raw_secrets.end()) {
            // Goes through the real parser, so a test can plant malformed text and see the
            // decoding error.
            auto pair = TRY(context(deserialize_sync_token_pair(raw->second), "decode Cloud Sync secret store token"));
            return std::optional<SyncTokenPair>(std::move(pair));
        }
        auto found = entries.find(std::string(user_id));
        if (found == entries.end()) return std::optional<SyncTokenPair>();
        return std::optional<SyncTokenPair>(found->second);
    }
    Result<void> save(std::string_view user_id, const SyncTokenPair& pair) override {
        if (fail_save) return Error("save Cloud Sync token to secret store", Error("memory store refuses saves"));
        // Left in place, the old text would hide the new pair from every later load.
        raw_secrets.erase(std::string(user_id));
        entries[std::string(user_id)] = pair;
        return ok();
    }
    Result<void> remove(std::string_view user_id) override {
        ++removes;
        if (fail_remove) return Error("delete Cloud Sync token from secret store", Error("memory store refuses"));
        raw_secrets.erase(std::string(user_id));
        entries.erase(std::string(user_id));
        return ok();
    }

    std::map<std::string, SyncTokenPair> entries;
    std::map<std::string, std::string> raw_secrets;  // stored text that load parses
    bool fail_load = false;
    bool fail_save = false;
    bool fail_remove = false;
    int loads = 0;
    int removes = 0;
};

}  // namespace marlinde::sync::testing
