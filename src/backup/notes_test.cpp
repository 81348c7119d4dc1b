/*
 * Checks note paths, slugs and rendered notes against exact expected strings. The items come from
 * the shared sample data with single fields changed, so the expected text also depends on that
 * sample's id, time stamps and other defaults.
 */
#include "backup/notes.hpp"

#include <gtest/gtest.h>

#include "backup/testing/zip_fixture.hpp"

namespace marlinde::backup {
namespace {

// Fields not set here keep the sample's values, among them the id "item_1" that ends most of the
// expected file names.
ConsumableItem item_with(std::string body, std::string space_id = "space_general", std::string space_name = "General") {
    auto item = testing::sample_backup_data({std::move(body)}).items[0];
    item.space_id = std::move(space_id);
    item.space_name = std::move(space_name);
    return item;
}

ConsumableItem with_id(std::string id) {
    auto item = item_with("odd");
    item.id = std::move(id);
    return item;
}

TEST(BackupNotes, PathsByViewAndSpace) {
    struct Case {
        ConsumableItem item;
        std::string path;
    };
    auto question = item_with("?!");
    question.queue_id = QueueId::Questions;
    // Has a space of its own, to show that the deleted status wins over it.
    auto deleted = item_with("gone", "space_c", "Client");
    deleted.status = ItemStatus::Deleted;
    // The runs ": " and " / " each shrink to one "-", giving "client-acme-2025".
    auto in_space = item_with("Plan the trip", "space_c", "Client: ACME / 2025");
    // Neither "!!!" here nor "?!" above holds a letter or digit, so the fallback words "space" and
    // "capture" appear in the paths.
    auto nameless = item_with("x", "space_c", "!!!");
    nameless.queue_id = QueueId::Questions;
    Case cases[] = {
        {item_with("Buy milk!"), "notes/inbox/buy-milk-item_1.md"},
        {question, "notes/questions/capture-item_1.md"},
        {deleted, "notes/trash/gone-item_1.md"},
        {in_space, "notes/spaces/client-acme-2025/inbox-plan-the-trip-item_1.md"},
        {nameless, "notes/spaces/space/questions-x-item_1.md"},
        {item_with("Überprüfung Ärger"), "notes/inbox/überprüfung-ärger-item_1.md"},
        {item_with(std::string(200, 'A')), "notes/inbox/" + std::string(48, 'a') + "-item_1.md"},
        // An id another device wrote stays one plain name of its folder.
        {with_id("../../../escape"), "notes/inbox/odd-%2E%2E%2F%2E%2E%2F%2E%2E%2Fescape.md"},
        {with_id(std::string("a\0b\n\x1b%\\", 7)), "notes/inbox/odd-a%00b%0A%1B%25%5C.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(backup_note_path(c.item), c.path);
}

TEST(BackupNotes, SlugsStopAfterFortyEightBytes) {
    // 47 ASCII bytes, a separator, then a four-byte letter: the slug may end at 52 bytes.
    auto slug = slugify_note_segment(std::string(47, 'a') + " \xF0\x90\x90\x80tail");
    ASSERT_TRUE(slug);
    // The last letter is lowered, from bytes ending in 80 to bytes ending in A8, and kept whole;
    // "tail" is dropped because the limit has been passed.
    EXPECT_EQ(*slug, std::string(47, 'a') + "-\xF0\x90\x90\xA8");
    EXPECT_FALSE(slugify_note_segment("--- !!"));
    EXPECT_EQ(slugify_note_segment("  A  b  "), "a-b");
}

TEST(BackupNotes, FrontMatterEscapesFieldsAndKeepsTheBody) {
    // The "---" line must come through unchanged, and the final line feed is followed by the one
    // the renderer adds, hence two at the end of the expected text.
    auto item = item_with("line one\n---\n\"quoted\"\n");
    item.source = "cli \"x\"\t";
    item.starred_at = "2026-02-02T00:00:00+00:00";
    EXPECT_EQ(render_backup_note(item),
              "---\nid: \"item_1\"\nqueueId: \"inbox\"\nspaceId: \"space_general\"\nspaceName: \"General\"\n"
              "status: \"inbox\"\nkind: \"plain\"\nbodyFormat: \"plain\"\nsource: \"cli \\\"x\\\"\\t\"\n"
              "createdAt: \"2026-02-01T00:00:00+00:00\"\nupdatedAt: \"2026-02-01T00:00:00+00:00\"\n"
              "deletedAt: null\npurgeAfter: null\nstarredAt: \"2026-02-02T00:00:00+00:00\"\n---\n\n"
              "line one\n---\n\"quoted\"\n\n");
}

}  // namespace
}  // namespace marlinde::backup
