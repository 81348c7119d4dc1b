/*
 * Checks capture from the pure text rules up to the stored rows. Two table-driven tests call the
 * triage and default-body functions directly, without a store. The fixture tests then capture
 * through a real store and compare the returned item with the table row and the journal entry. The
 * remaining tests make a capture fail at different steps, such as the space lookup, the item
 * insert or the journal insert, and check the error text or that no rows remain.
 */
#include "core/store_facade/items/capture.hpp"

#include <gtest/gtest.h>

#include "core/sqlite/db.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;

// Covers the question prefix with and without a given queue, and the trimming around it.
TEST(TriageCapture, QuestionRule) {
    struct Case {
        std::string body;
        std::optional<QueueId> queue;
        CaptureTriage expected;
    };
    const auto Q = ItemKind::Question;
    const auto P = ItemKind::Plain;
    const std::vector<Case> cases = {
        {"? why", std::nullopt, {"why", Q, QueueId::Questions}},
        {"   ? why  ", QueueId::Inbox, {"why", Q, QueueId::Questions}},
        {"? ? ? word", std::nullopt, {"word", Q, QueueId::Questions}},
        {"?   word", std::nullopt, {"word", Q, QueueId::Questions}},
        {"? \t? word", std::nullopt, {"? word", Q, QueueId::Questions}},
        {"? ", std::nullopt, {"?", P, QueueId::Inbox}},
        {"?why", std::nullopt, {"?why", P, QueueId::Inbox}},
        {"?", std::nullopt, {"?", P, QueueId::Inbox}},
        {"?    ", std::nullopt, {"?", P, QueueId::Inbox}},
        {"?\twhy", std::nullopt, {"?\twhy", P, QueueId::Inbox}},
        {"?why", QueueId::Questions, {"?why", Q, QueueId::Questions}},
        {"?", QueueId::Questions, {"?", Q, QueueId::Questions}},
        {"plain text", QueueId::Questions, {"plain text", Q, QueueId::Questions}},
        {"\u3000note\u00a0", std::nullopt, {"note", P, QueueId::Inbox}},
        {"? ? ", std::nullopt, {"?", Q, QueueId::Questions}},
        {"  \n ", std::nullopt, {"", P, QueueId::Inbox}},
    };
    for (const auto& c : cases) EXPECT_EQ(triage_capture(c.body, c.queue), c.expected) << '"' << c.body << '"';
}

// For an image the mode decides the text and the filename is ignored, as "x.png" shows. For a file
// the trimmed name is the body, which can come out empty.
TEST(DefaultBodyForDraft, FirstDraftNamesTheCapture) {
    struct Case {
        CaptureAssetKind kind;
        CaptureMode mode;
        std::string filename;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {CaptureAssetKind::Image, CaptureMode::Paste, "x.png", "Pasted image"},
        {CaptureAssetKind::Image, CaptureMode::Screen, "", "Screenshot"},
        {CaptureAssetKind::Image, CaptureMode::Area, "", "Screenshot"},
        {CaptureAssetKind::Image, CaptureMode::Window, "", "Screenshot"},
        {CaptureAssetKind::File, CaptureMode::File, "  report.pdf \t", "report.pdf"},
        {CaptureAssetKind::File, CaptureMode::File, "   ", ""},
    };
    // The remaining draft fields keep their defaults, since the default body depends on kind, mode
    // and filename alone.
    for (const auto& c : cases) {
        DecodedCaptureAssetDraft draft;
        draft.kind = c.kind;
        draft.mode = c.mode;
        draft.original_filename = c.filename;
        EXPECT_EQ(default_body_for_draft(draft), c.expected) << c.filename;
    }
}

class CaptureTest : public StoreTest {
protected:
    // Fixes the source text, so the tests can look for "desktop_hotkey" in the row and in the
    // journal.
    Result<ConsumableItem> capture(std::string_view body, std::optional<QueueId> queue = std::nullopt,
                                   std::optional<std::string_view> space = std::nullopt,
                                   const std::vector<DecodedCaptureAssetDraft>& drafts = {}) {
        return capture_item_in_store(store(), body, queue, space, "desktop_hotkey", drafts);
    }
};

// The body carries both outer spaces and the question prefix, and the inbox is passed explicitly,
// so the test also shows the prefix overriding a given queue.
TEST_F(CaptureTest, StoresTheItemAndItsCreateEntryTogether) {
    insert_space("space_work", "Work");
    auto item = capture("  ? what is due  ", QueueId::Inbox, "space_work");
    ASSERT_TRUE(item) << item.error().joined();

    EXPECT_TRUE(item->id.starts_with("item_"));
    // "item_" takes 5 characters and the generated part 36.
    EXPECT_EQ(item->id.size(), 5u + 36u);
    EXPECT_EQ(item->body, "what is due");
    EXPECT_EQ(item->kind, ItemKind::Question);
    EXPECT_EQ(item->queue_id, QueueId::Questions);
    EXPECT_EQ(item->space_name, "Work");
    // Both fields come from one clock reading, so they are equal exactly and not just close.
    EXPECT_EQ(item->created_at, item->updated_at);
    EXPECT_EQ(item->sort_key, item->created_at + ":" + item->id);
    EXPECT_EQ(item->source, "desktop_hotkey");
    EXPECT_FALSE(item->starred_at || item->deleted_at || item->purge_after);

    // Reads the table itself, since the returned item is built in memory and would not reveal a
    // column bound in the wrong place.
    auto row = probe().rows(
        "select body, body_format, status, kind, queue_id, space_id, sort_key, source, "
        "created_at, updated_at, deleted_at, purge_after, starred_at from items");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], (std::vector<std::string>{"what is due", "plain", "inbox", "question", "questions", "space_work",
                                                item->sort_key, "desktop_hotkey", item->created_at, item->created_at,
                                                "NULL", "NULL", "NULL"}));

    auto entries = journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entity_type, "item");
    EXPECT_EQ(entries[0].entity_id, item->id);
    EXPECT_EQ(entries[0].op_type, "item.create");
    EXPECT_EQ(entries[0].payload_version, 6);
    // The whole text is compared, so a missing or additional key fails the test. Keys appear in
    // alphabetical order because the JSON library's default object type sorts them. There is no
    // deletedAt or purgeAfter, while starredAt is present as null.
    EXPECT_EQ(entries[0].payload,
              fmt::format("{{\"assets\":[],\"body\":\"what is due\",\"bodyFormat\":\"plain\",\"createdAt\":\"{0}\","
                          "\"id\":\"{1}\",\"kind\":\"question\",\"queueId\":\"questions\",\"sortKey\":\"{2}\","
                          "\"source\":\"desktop_hotkey\",\"spaceId\":\"space_work\",\"spaceName\":\"Work\","
                          "\"starredAt\":null,\"status\":\"inbox\",\"updatedAt\":\"{0}\"}}",
                          item->created_at, item->id, item->sort_key));
}

// With neither queue nor space given, both fall back to their defaults, and the space name is
// filled in from the space that was found.
TEST_F(CaptureTest, DefaultsToTheInboxOfTheGeneralSpace) {
    auto item = capture("note");
    ASSERT_TRUE(item) << item.error().joined();
    EXPECT_EQ(item->space_id, "space_general");
    EXPECT_EQ(item->space_name, "General");
    EXPECT_EQ(item->kind, ItemKind::Plain);
    EXPECT_EQ(item->queue_id, QueueId::Inbox);
}

// The refusals come from different stages: the empty-body check before the transaction, the space
// check inside it, and the preparation of the attachments after that.
TEST_F(CaptureTest, RefusalsWriteNothing) {
    insert_space("space_old", "Old", "archived");
    // Kind and mode are left at File, so this draft's name can stand in for an empty body.
    DecodedCaptureAssetDraft file;
    file.original_filename = "notes.txt";
    DecodedCaptureAssetDraft blank_name;
    blank_name.original_filename = "  ";
    blank_name.mime_type = "text/plain";
    blank_name.bytes = {'x'};
    struct Case {
        std::string body;
        std::optional<std::string_view> space;
        std::vector<DecodedCaptureAssetDraft> drafts;
        std::string message;
    };
    // The fifth case has an empty body but a named file: "notes.txt" becomes the body, the empty
    // check passes, and the missing space is what refuses it. In the last case the body is still
    // empty after the default is applied, and the attachment step reports the blank filename.
    const std::vector<Case> cases = {
        {"", std::nullopt, {}, "item body cannot be empty"},
        {" \t\n\u3000", std::nullopt, {}, "item body cannot be empty"},
        {"note", "space_missing", {}, "space not found"},
        {"note", "space_old", {}, "space is archived"},
        {"", "space_missing", {file}, "space not found"},
        {"", std::nullopt, {blank_name}, "file attachment requires a filename"},
    };
    for (const auto& c : cases) {
        auto item = capture(c.body, std::nullopt, c.space, c.drafts);
        ASSERT_FALSE(item) << c.body;
        EXPECT_EQ(item.error().message(), c.message) << c.body;
    }
    // Counted once after all the cases, so a row left by one of them would show here.
    EXPECT_EQ(count("items"), 0);
    EXPECT_EQ(count("op_log"), 0);
}

// An in-memory database has no directory to put attachment files in. The refusal happens while the
// data directory is being determined, although the body alone would have been accepted.
TEST(CaptureWithoutFile, AttachmentsNeedAFileBackedStoreButPlainCapturesWork) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    auto store = initialize_local_store(std::move(*db), std::nullopt);
    ASSERT_TRUE(store) << store.error().joined();
    DecodedCaptureAssetDraft draft;
    draft.kind = CaptureAssetKind::Image;
    draft.mode = CaptureMode::Paste;
    std::vector<DecodedCaptureAssetDraft> drafts{draft};

    auto refused = capture_item_in_store(*store, "with body", std::nullopt, std::nullopt, "cli", drafts);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "asset storage requires a file-backed profile");

    // The same store accepts a capture without drafts, because the directory is asked for only
    // when there are attachments.
    auto plain = capture_item_in_store(*store, "with body", std::nullopt, std::nullopt, "cli", {});
    ASSERT_TRUE(plain) << plain.error().joined();
}

// The journal entry is inserted after the item row, so an empty table here proves that the row was
// rolled back.
TEST_F(CaptureTest, AFailingJournalLeavesNoItem) {
    break_journal();
    auto item = capture("note");
    ASSERT_FALSE(item);
    // The outer message names the failed step, and the end of the chain holds the underlying
    // cause.
    EXPECT_EQ(item.error().message(), "insert op item.create");
    EXPECT_EQ(item.error().chain().back(), "journal refused");
    EXPECT_EQ(count("items"), 0);
}

TEST_F(CaptureTest, AFailingInsertNamesTheStep) {
    // The trigger aborts the item insert itself, so the journal step is never reached.
    exec("create trigger items_refuse before insert on items begin select raise(abort, 'no items'); end");
    auto item = capture("note");
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().message(), "insert captured item");
    EXPECT_EQ(count("op_log"), 0);
}

}  // namespace
}  // namespace marlinde
