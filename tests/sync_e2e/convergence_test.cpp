// Profiles replicate through the real test backend: every kind of change on
// both sides, attachments included, and a new device seeded from the snapshot.
#include <gtest/gtest.h>

#include "core/assets/sha256.hpp"
#include "core/store_facade/items/attach.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/detach.hpp"
#include "core/store_facade/items/mutation.hpp"
#include "core/store_facade/items/star.hpp"
#include "core/store_facade/spaces/space_types.hpp"
#include "core/store_facade/spaces/spaces.hpp"
#include "sync_device.hpp"

namespace marlinde::sync_e2e {
namespace {

// Fills the draft with `size` copies of one character, so drafts that differ in size or fill also
// differ in their bytes.
DecodedCaptureAssetDraft file_draft(const std::string& name, std::size_t size, char fill) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = name;
    draft.mime_type = "application/octet-stream";
    draft.bytes.assign(size, static_cast<std::uint8_t>(fill));
    return draft;
}

// Unwraps a Result inside an expression, where ASSERT_TRUE cannot stand. An error is thrown with
// its joined text, and gtest reports the uncaught exception as a failure of the test, so no later
// step runs on a missing value.
template <class T>
T must(Result<T> result) {
    if (!result) throw std::runtime_error(result.error().joined());
    return std::move(*result);
}

class ConvergenceTest : public SyncE2eTest {};

TEST_F(ConvergenceTest, TwoProfilesConvergeAndAThirdBootstrapsFromTheSnapshot) {
    auto a = device("a");
    auto type = must(create_space_type_in_store(a->store(), "Projects"));
    auto work = must(create_space_in_store(a->store(), "Work", type.id));
    auto kept = must(
        capture_item_in_store(a->store(), "keep me", std::nullopt, work.id, "test", {file_draft("a.bin", 70000, 'a')}));
    auto doomed = must(capture_item_in_store(a->store(), "doomed", std::nullopt, std::nullopt, "test", {}));
    auto status = sync(*a);
    EXPECT_EQ(status.state, "synced");
    EXPECT_EQ(status.pending_count, 0);

    // Created after a's pass, so whatever b shows below has come through the backend.
    auto b = device("b");
    EXPECT_EQ(sync(*b).state, "synced");
    EXPECT_EQ(b->content(), a->content());
    EXPECT_TRUE(fs::exists(b->file(kept.assets[0])));

    // Changes on both sides.
    must(update_item_body_in_store(b->store(), kept.id, "keep me, edited on b"));
    must(set_item_starred_in_store(b->store(), kept.id, true));
    auto from_b = must(
        capture_item_in_store(b->store(), "from b?", std::nullopt, work.id, "test", {file_draft("b.bin", 1000, 'b')}));
    // b adds to `doomed` while a deletes and restores it below; neither side has seen the other's
    // changes yet.
    must(attach_assets_in_store(b->store(), doomed.id, {file_draft("c.bin", 3, 'c')}));
    must(delete_item_in_store(a->store(), doomed.id));
    auto home = must(create_space_in_store(a->store(), "Home", "space_type_other"));
    must(update_item_space_in_store(a->store(), kept.id, home.id));
    must(rename_space_type_in_store(a->store(), type.id, "Projects 2"));
    must(archive_space_in_store(a->store(), work.id));
    must(detach_asset_in_store(a->store(), kept.id, kept.assets[0].id));
    must(restore_item_in_store(a->store(), doomed.id));

    // Three passes are the fewest that carry both sides across: a sends its changes, b takes them
    // and sends its own, and a takes those.
    sync(*a);
    sync(*b);
    sync(*a);
    EXPECT_EQ(a->content(), b->content());
    // b edited the body while a moved the same item to another space; the edit must outlast the
    // move.
    EXPECT_EQ(a->text("select body from items where id = '" + kept.id + "'"), "keep me, edited on b");
    EXPECT_TRUE(fs::exists(a->file(from_b.assets[0])));
    EXPECT_EQ(a->text("select count(*) from op_log where sync_status = 'pending'"), "0");
    EXPECT_EQ(b->text("select count(*) from op_log where sync_status = 'pending'"), "0");

    // A third, new device: the snapshot first, then the events since.
    auto c = device("c");
    EXPECT_EQ(sync(*c).state, "synced");
    EXPECT_EQ(c->content(), a->content());
    // Paths are relative to the directory of the database. file_size throws on a missing file, so
    // a row without its file fails the test as well.
    for (const auto& row : c->rows("select relative_path, sha256 from item_assets")) {
        auto bytes = std::filesystem::file_size(c->db().parent_path() / row[0]);
        EXPECT_GT(bytes, 0u) << row[0];
    }
    auto vault = must(backend->vault(user_id));
    EXPECT_EQ(vault.devices.size(), 3u);
    ASSERT_TRUE(vault.snapshot);
    // c joined last, hence index 2. An acknowledged sequence equal to the latest shows that a
    // single pass brought it fully up to date.
    EXPECT_EQ(vault.devices[2].acked_server_seq, vault.latest_server_seq);
}

}  // namespace
}  // namespace marlinde::sync_e2e
