/*
 * Checks decode_sync_item_assets on events that have been through the store. Each test writes
 * journal entries with add_op, reads them back with list_pending_sync_events, as the push does,
 * and decodes the events it gets.
 */
#include "sync/sync_runner/transfer/assets.hpp"

#include <gtest/gtest.h>

#include "core/json/json_text.hpp"
#include "core/records/item_asset_json.hpp"
#include "core/store_facade/sync/journal_exchange.hpp"
#include "core/testing/sync_test_fixture.hpp"

namespace marlinde::sync {
namespace {

// The assets made here differ in their id alone, so comparing a decoded one with a fresh an_asset
// covers its other fields too.
ItemAsset an_asset(std::string id) {
    return {id,   "item_1", "image", CaptureMode::Screen,        "image/png", "s.png", "assets/items/item_1/s.png", 10,
            "ff", 2,        3,       "2026-01-01T00:00:00+00:00"};
}

class SyncItemAssets : public marlinde::testing::SyncStoreTest {};

// The assets of pending entries as the push finds them, from payloads kept as
// they were stored: spaced out, repeated members (the later one counts).
TEST_F(SyncItemAssets, FoundInStoredPayloadsOfAnySpelling) {
    const std::string one = json::to_compact_json(item_asset_to_json_value(an_asset("asset_1")));
    const std::string two = json::to_compact_json(item_asset_to_json_value(an_asset("asset_2")));
    struct Case {
        std::string op_type;
        std::string payload;
        std::vector<std::string> ids;
    };
    // The first payload names "assets" twice: the empty list gives way to the later one with
    // asset_1. The array payload has no members and gives none; the item.delete one carries a real
    // asset and still gives none, because the op type is looked at first.
    const std::vector<Case> cases = {
        {"item.create", " { \"assets\" : [ ] , \"body\" : \"b\" , \"assets\" : [ " + one + " ] } ", {"asset_1"}},
        {"item.attach_assets", "{\"assets\":[" + one + ",\n" + two + "]}", {"asset_1", "asset_2"}},
        {"item.create", R"({"body":"b"})", {}},
        {"item.create", "[1]", {}},
        {"item.delete", "{\"assets\":[" + one + "]}", {}},
    };
    // The index is the last digit of the seconds, so the times rise with the table for up to ten
    // cases. The checks below pair events->at(i) with cases[i] and need that order back.
    for (std::size_t i = 0; i < cases.size(); ++i)
        add_op({.id = "op_" + std::to_string(i),
                .op_type = cases[i].op_type,
                .payload = cases[i].payload,
                .created_at = "2026-01-01T00:00:0" + std::to_string(i) + "+00:00"});
    auto events = list_pending_sync_events(store_);
    ASSERT_TRUE(events) << events.error().joined();
    ASSERT_EQ(events->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].payload);
        auto assets = decode_sync_item_assets(events->at(i));
        ASSERT_TRUE(assets) << assets.error().joined();
        std::vector<std::string> ids;
        for (const auto& asset : *assets) ids.push_back(asset.id);
        EXPECT_EQ(ids, cases[i].ids);
        if (!ids.empty()) {
            EXPECT_EQ(assets->front(), an_asset("asset_1"));
        }
    }
}

// A null "assets" member is present, so it is not taken for a missing one, which would give an
// empty list. It goes on to the deserializer, whose failure comes back under the decode context.
TEST_F(SyncItemAssets, AnAssetListThatIsNoListFailsTheLookup) {
    add_op({.id = "op_1", .op_type = "item.create", .payload = R"({"assets":null,"body":"b"})"});
    auto events = list_pending_sync_events(store_);
    ASSERT_TRUE(events) << events.error().joined();
    auto assets = decode_sync_item_assets(events->at(0));
    ASSERT_FALSE(assets);
    EXPECT_EQ(assets.error().message(), "decode sync item assets");
}

}  // namespace
}  // namespace marlinde::sync
