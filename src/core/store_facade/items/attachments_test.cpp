// Capture with attachments, attach and detach: files, rows and journal
// entries stay in step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/store_facade/open/store_open.hpp"
#include "core/testing/temp_dir.hpp"

#include "core/journal.hpp"
#include "core/store_facade/items/attach.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/detach.hpp"
#include "core/testing/asset_test_support.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

// The bytes are made with the same width and height that the draft states. No filename is set,
// unlike in text_draft().
DecodedCaptureAssetDraft png_draft(std::uint32_t width = 8, std::uint32_t height = 6) {
    DecodedCaptureAssetDraft draft;
    draft.mode = CaptureMode::Paste;
    draft.kind = CaptureAssetKind::Image;
    draft.mime_type = "image/png";
    draft.bytes = testing::png_bytes(width, height);
    draft.width = width;
    draft.height = height;
    return draft;
}

// Leaves mode and kind at their defaults. The name is passed on as given, so tests can hand in a
// padded, empty or otherwise refused one.
DecodedCaptureAssetDraft text_draft(std::string name) {
    DecodedCaptureAssetDraft draft;
    draft.original_filename = std::move(name);
    draft.mime_type = "text/plain";
    draft.bytes = testing::bytes_of("hello");
    return draft;
}

// Fixture for tests that compare three things after each change: the files on disk, the
// item_assets rows and the op_log entries.
class AttachmentsTest : public testing::StoreTest {
protected:
    // Attachment paths are stored relative to the database's folder, so each file check starts
    // from here.
    std::filesystem::path data_dir() const { return path().parent_path(); }
    bool exists(const ItemAsset& asset) const { return std::filesystem::exists(data_dir() / asset.relative_path); }
    // Counts regular files only: an empty item folder left by a failed change does not count. No
    // "assets" folder at all means 0.
    std::size_t files_under_assets() const {
        std::size_t n = 0;
        if (!std::filesystem::exists(data_dir() / "assets")) return 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(data_dir() / "assets"))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    // Stands in for a finished sync. Detaching keeps a file while a pending entry names it, so
    // tests that expect the removal call this first.
    void mark_all_pushed() { exec("update op_log set sync_status = 'synced'"); }
};

TEST_F(AttachmentsTest, CaptureStoresFilesRowsAndPayloadTogether) {
    auto item = capture_item_in_store(store(), "", std::nullopt, std::nullopt, "desktop_hotkey",
                                      {png_draft(), text_draft(" notes.txt ")});
    ASSERT_TRUE(item) << item.error().joined();
    // The body was empty, so the item takes its text from the attachments.
    EXPECT_EQ(item->body, "Pasted image");
    ASSERT_EQ(item->assets.size(), 2u);
    for (const auto& asset : item->assets) {
        EXPECT_TRUE(exists(asset)) << asset.relative_path;
        EXPECT_TRUE(asset.relative_path.starts_with("assets/items/" + item->id + "/")) << asset.relative_path;
        // One timestamp serves the whole capture.
        EXPECT_EQ(asset.created_at, item->created_at);
    }
    EXPECT_EQ(count("item_assets"), 2);
    auto payload = nlohmann::json::parse(journal().at(0).payload);
    ASSERT_EQ(payload["assets"].size(), 2u);
    EXPECT_EQ(payload["assets"][0]["relativePath"], item->assets[0].relative_path);
    // The lock is held until the end of the test, so no store operation that takes it may follow.
    auto db = *store().lock();
    EXPECT_TRUE(*is_pending_sync_asset_path(db, item->assets[1].relative_path));
}

TEST_F(AttachmentsTest, FailedCaptureLeavesNoFileRowOrEntry) {
    // The journal write fails from here on, and the capture with it, so neither the row nor the
    // file may stay.
    break_journal();
    auto item = capture_item_in_store(store(), "body", std::nullopt, std::nullopt, "cli", {png_draft()});
    ASSERT_FALSE(item);
    EXPECT_EQ(count("items"), 0);
    EXPECT_EQ(count("item_assets"), 0);
    EXPECT_EQ(files_under_assets(), 0u);

    // The journal is still broken, but the message shows that the filename was refused before it
    // mattered. The valid image comes first in the list to show that it leaves no file either.
    auto refused =
        capture_item_in_store(store(), "body", std::nullopt, std::nullopt, "cli", {png_draft(), text_draft("a/b.txt")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "file attachment filename must not contain path separators");
    EXPECT_EQ(files_under_assets(), 0u);
}

TEST_F(AttachmentsTest, AttachAddsAssetsAndOneEntryWithTheNewRecordsOnly) {
    auto item = *capture_item_in_store(store(), "note", std::nullopt, std::nullopt, "cli", {text_draft("a.txt")});
    auto attached = attach_assets_in_store(store(), item.id, {png_draft()});
    ASSERT_TRUE(attached) << attached.error().joined();
    ASSERT_EQ(attached->assets.size(), 2u);
    // The new asset is found by elimination, since the order of the two is not what this test is
    // about.
    const auto& added = attached->assets[1].filename == "a.txt" ? attached->assets[0] : attached->assets[1];
    // The attach takes the time once and uses it for the new records, the item and the payload.
    EXPECT_EQ(attached->updated_at, added.created_at);
    auto entries = journal();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].op_type, "item.attach_assets");
    auto payload = nlohmann::json::parse(entries[1].payload);
    // One record, not two: "a.txt" was already journalled by the capture.
    ASSERT_EQ(payload["assets"].size(), 1u);
    EXPECT_EQ(payload["assets"][0]["id"], added.id);
    EXPECT_EQ(payload["updatedAt"], attached->updated_at);
}

TEST_F(AttachmentsTest, AttachRefusals) {
    auto item = *capture_item_in_store(store(), "note", std::nullopt, std::nullopt, "cli", {});
    struct Case {
        std::string item_id;
        std::vector<DecodedCaptureAssetDraft> drafts;
        std::string message;
    };
    // The cases fail at successive steps: the empty list before anything is looked up, the missing
    // item before its (also invalid) draft is checked, and the nameless file while the records are
    // prepared, before the valid image in front of it is written.
    const std::vector<Case> cases{
        {item.id, {}, "no assets to attach"},
        {"item_missing", {text_draft("")}, "item not found"},
        {item.id, {png_draft(), text_draft("")}, "file attachment requires a filename"},
    };
    for (const auto& c : cases) {
        auto result = attach_assets_in_store(store(), c.item_id, c.drafts);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
    EXPECT_EQ(files_under_assets(), 0u);
    EXPECT_EQ(count("item_assets"), 0);
    // This failure comes last in the transaction, when the file and the row have been written: the
    // rollback takes the row back and the attach then deletes the file itself.
    break_journal();
    ASSERT_FALSE(attach_assets_in_store(store(), item.id, {png_draft()}));
    EXPECT_EQ(files_under_assets(), 0u);
    EXPECT_EQ(count("item_assets"), 0);
}

TEST_F(AttachmentsTest, DetachKeepsAFileThatAPendingEntryStillNames) {
    auto item = *capture_item_in_store(store(), "note", std::nullopt, std::nullopt, "cli", {text_draft("a.txt")});
    const ItemAsset asset = item.assets[0];
    // Made by hand, as no thumbnail is rendered here. The folder belongs to one asset of one item
    // and goes with the detach even while the original file stays.
    auto thumbnails = data_dir() / "cache/assets/items" / item.id / asset.id;
    std::filesystem::create_directories(thumbnails);

    auto detached = detach_asset_in_store(store(), item.id, asset.id);
    ASSERT_TRUE(detached) << detached.error().joined();
    EXPECT_TRUE(detached->assets.empty());
    EXPECT_TRUE(exists(asset));  // the create entry is still pending
    EXPECT_FALSE(std::filesystem::exists(thumbnails));
    auto entries = journal();
    EXPECT_EQ(entries.back().op_type, "item.detach_asset");
    EXPECT_EQ(nlohmann::json::parse(entries.back().payload),
              (nlohmann::json{{"assetId", asset.id}, {"updatedAt", detached->updated_at}}));
}

TEST_F(AttachmentsTest, DetachOfAPushedAssetRemovesItsFile) {
    auto item = *capture_item_in_store(store(), "note", std::nullopt, std::nullopt, "cli", {text_draft("a.txt")});
    // Without this the capture's entry would still be pending and the file would be kept, as in
    // the test above.
    mark_all_pushed();
    ASSERT_TRUE(detach_asset_in_store(store(), item.id, item.assets[0].id));
    EXPECT_FALSE(exists(item.assets[0]));
    // Already gone: a second asset whose file vanished detaches without error.
    auto again = *attach_assets_in_store(store(), item.id, {text_draft("b.txt")});
    // The attach added a pending entry of its own. Once that is synced too, the detach goes on to
    // remove a file that no longer exists.
    mark_all_pushed();
    std::filesystem::remove(data_dir() / again.assets[0].relative_path);
    EXPECT_TRUE(detach_asset_in_store(store(), item.id, again.assets[0].id));
}

TEST_F(AttachmentsTest, DetachRefusalsChangeNothing) {
    auto first = *capture_item_in_store(store(), "one", std::nullopt, std::nullopt, "cli", {text_draft("a.txt")});
    auto second = *capture_item_in_store(store(), "two", std::nullopt, std::nullopt, "cli", {});
    // Both ids exist, but the asset belongs to the other item: the pair has to match.
    EXPECT_EQ(detach_asset_in_store(store(), second.id, first.assets[0].id).error().message(),
              "asset not found on item");
    EXPECT_EQ(detach_asset_in_store(store(), "item_missing", first.assets[0].id).error().message(), "item not found");
    // The failed journal write undoes the removal of the row, so the asset is still attached.
    break_journal();
    ASSERT_FALSE(detach_asset_in_store(store(), first.id, first.assets[0].id));
    EXPECT_EQ(count("item_assets"), 1);
    EXPECT_TRUE(exists(first.assets[0]));
}

// Two processes detaching the same asset at once: the second one waits for the
// first one's transaction and then finds the asset gone.
TEST(AttachmentsAcrossProcesses, ConcurrentDetachesOfOneAssetJournalOnce) {
    // The parent creates the item, closes its store and forks two children. Each opens its own
    // store, waits at a pipe and tries the same detach; its exit code tells the parent how it
    // went.
    testing::TempDir dir;
    const auto path = dir / "marlinde.sqlite";
    std::string item_id, asset_id;
    {
        auto store = open_local_store_at(path);
        ASSERT_TRUE(store) << store.error().joined();
        auto item = capture_item_in_store(*store, "note", std::nullopt, std::nullopt, "cli", {text_draft("a.txt")});
        ASSERT_TRUE(item) << item.error().joined();
        item_id = item->id;
        asset_id = item->assets[0].id;
    }  // no connection of this process crosses the fork

    // Ordered so that sorting the codes puts the successful child first. kFailed covers whatever
    // is neither a detach nor the expected refusal.
    enum : int { kDetached = 0, kGone = 3, kFailed = 4 };
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit() on every path: returning would run the rest of the test
        // in it as well, and the TempDir destructor would work on the folder that the other
        // processes still use.
        if (pid == 0) {
            ::close(start[1]);
            // Opened after the fork, because an SQLite connection must not be carried into a child
            // process.
            auto store = open_local_store_at(path);
            char go = 0;
            // Blocks until the parent writes. Each child takes one byte; if the parent ends
            // without writing, the read returns 0 and the child gives up instead of hanging, which
            // is why it closed its own copy of the write end.
            if (!store || ::read(start[0], &go, 1) != 1) ::_exit(kFailed);
            auto detached = detach_asset_in_store(*store, item_id, asset_id);
            if (detached) ::_exit(kDetached);
            ::_exit(detached.error().message() == "asset not found on item" ? kGone : kFailed);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    // Both children are released together once both have opened their store.
    ::usleep(300'000);
    // One byte for each child. They wait in the pipe, so a child that is not reading yet still
    // gets its own.
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    ::close(start[1]);
    std::vector<int> codes;
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit code to read.
        ASSERT_TRUE(WIFEXITED(status));
        codes.push_back(WEXITSTATUS(status));
    }
    // Either child may win: codes of {3, 0} and {0, 3} both become {0, 3}.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{kDetached, kGone}));
    // A new connection, opened after both children have ended, sees what they committed.
    testing::SqlProbe probe(path);
    EXPECT_EQ(probe.integer("select count(*) from op_log where op_type = 'item.detach_asset'"), 1);
    EXPECT_EQ(probe.integer("select count(*) from item_assets"), 0);
}

// A store in memory has no folder to keep files in. The empty list is still refused first, as that
// check comes before the data directory is asked for; the other two calls name an item that does
// not exist and yet report the missing storage, so that is found out before the item is looked up.
TEST(AttachmentsWithoutFile, NeedAFileBackedStore) {
    auto db = sql::Db::open(":memory:");
    auto store = initialize_local_store(std::move(*db), std::nullopt);
    ASSERT_TRUE(store);
    EXPECT_EQ(attach_assets_in_store(*store, "item_x", {}).error().message(), "no assets to attach");
    EXPECT_EQ(attach_assets_in_store(*store, "item_x", {text_draft("a")}).error().message(),
              "asset storage requires a file-backed profile");
    EXPECT_EQ(detach_asset_in_store(*store, "item_x", "asset_x").error().message(),
              "asset storage requires a file-backed profile");
}

}  // namespace
}  // namespace marlinde
