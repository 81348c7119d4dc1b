/*
 * Checks what a snapshot holds for a fresh profile, and for one with an archived space, a deleted
 * item and an item whose space is gone. The records are made through the store's own operations;
 * plain SQL is used only for states that these would not produce.
 */
#include "core/store_facade/backup/sync_snapshot.hpp"

#include <gtest/gtest.h>

#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/spaces/spaces.hpp"
#include "core/testing/asset_test_support.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

class SyncSnapshotExportTest : public testing::StoreTest {};

DecodedCaptureAssetDraft text_draft(std::string name) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = std::move(name);
    draft.mime_type = "text/plain";
    draft.bytes = testing::bytes_of("hello");
    return draft;
}

TEST_F(SyncSnapshotExportTest, FreshProfileHoldsOnlyTheSystemRecords) {
    auto snapshot = export_store_snapshot(store());
    ASSERT_TRUE(snapshot) << snapshot.error().joined();
    EXPECT_EQ(snapshot->payload_version, 6);
    // The types and the one space come with a new profile; nothing has been added to it here.
    EXPECT_EQ(snapshot->space_types.size(), 7u);
    ASSERT_EQ(snapshot->spaces.size(), 1u);
    EXPECT_EQ(snapshot->spaces[0].id, "space_general");
    EXPECT_TRUE(snapshot->items.empty());
    EXPECT_TRUE(snapshot->created_at.ends_with("+00:00"));
}

TEST_F(SyncSnapshotExportTest, IncludesArchivedAndDeletedAndLeavesOutItemsWithoutASpace) {
    auto space = *create_space_in_store(store(), "Work", "space_type_other");
    auto in_work = *capture_item_in_store(store(), "in work", std::nullopt, space.id, "test", {});
    auto deleted = *capture_item_in_store(store(), "deleted", std::nullopt, std::nullopt, "test",
                                          {text_draft("b.txt"), text_draft("a.txt")});
    // Both records keep their rows and only change status, which is why the snapshot can still
    // hold them.
    ASSERT_TRUE(delete_item_in_store(store(), deleted.id));
    ASSERT_TRUE(archive_space_in_store(store(), space.id));
    auto orphan = *capture_item_in_store(store(), "orphan", std::nullopt, std::nullopt, "test", {});
    // Foreign key checks are switched off first, so that the item can name a space that has no
    // row.
    exec("pragma foreign_keys = off; update items set space_id = 'space_gone' where id = '" + orphan.id + "'");
    // Same creation time for two items: the id decides.
    exec("update items set created_at = '2026-01-01T00:00:00+00:00'");

    auto snapshot = *export_store_snapshot(store());
    ASSERT_EQ(snapshot.spaces.size(), 2u);
    EXPECT_EQ(snapshot.spaces[1].status, SpaceStatus::Archived);
    // Three items were captured; the orphan is the one left out.
    ASSERT_EQ(snapshot.items.size(), 2u);
    std::vector<std::string> ids{snapshot.items[0].id, snapshot.items[1].id};
    std::vector<std::string> expected{in_work.id, deleted.id};
    // With equal creation times the export orders by id, and which of the two ids is smaller is
    // not known beforehand.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // For the same reason the deleted item may be either of the two.
    const auto& with_assets = snapshot.items[0].id == deleted.id ? snapshot.items[0] : snapshot.items[1];
    EXPECT_EQ(with_assets.status, ItemStatus::Deleted);
    ASSERT_EQ(with_assets.assets.size(), 2u);
    // Pairs compare by creation time first and by id when the times are equal, as they can be for
    // two files of one capture.
    EXPECT_LE(std::make_pair(with_assets.assets[0].created_at, with_assets.assets[0].id),
              std::make_pair(with_assets.assets[1].created_at, with_assets.assets[1].id));
}

}  // namespace
}  // namespace marlinde
