/*
 * Checks the step layer against a real store in a temporary directory, and its error and
 * queue-name helpers on their own. The tests cover what the layer adds: shortened errors, refusal
 * of unknown queue names before any write, and the defaults used when arguments are absent. Some
 * look into the database directly to prove that nothing was written, or to break a table on
 * purpose.
 */
#include <gtest/gtest.h>

#include "commands/application/item_steps.hpp"
#include "commands/application/space_steps.hpp"
#include "commands/application/step_result.hpp"
#include "commands/application/sync_steps.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::application {
namespace {

// The leading :: is needed because a plain `testing` inside this namespace means the project's own
// helpers, not GoogleTest.
class StepsTest : public ::testing::Test {
protected:
    StepsTest() : store_(*open_local_store_at(tmp_ / "marlinde.sqlite")) {}
    // Declared before the store, so the directory exists when the database is opened and is
    // removed after the store is destroyed.
    testing::TempDir tmp_;
    LocalStore store_;
};

TEST(StepResultTest, AFailureKeepsItsOutermostMessageAndItsKind) {
    // The outer error is given no kind of its own, so the Busy expected below must have come from
    // its cause.
    auto failed = as_text_error(Result<int>(Error("open sqlite database", Error("database is locked", ErrorKind::Busy))));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain(), std::vector<std::string>{"open sqlite database"});
    EXPECT_TRUE(failed.error().is(ErrorKind::Busy));
    EXPECT_EQ(*as_text_error(Result<int>(7)), 7);
}

TEST(QueueRuleTest, ExactTextsOnly) {
    EXPECT_EQ(*parse_queue_id("inbox"), QueueId::Inbox);
    EXPECT_EQ(*parse_queue_id("questions"), QueueId::Questions);
    // Near misses in case, trailing space, emptiness and a missing last letter; none may be
    // trimmed or corrected.
    for (std::string text : {"Inbox", "inbox ", "", "question"}) {
        auto refused = parse_queue_id(text);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().message(), "unknown queue id: " + text);
    }
    EXPECT_FALSE(parse_optional_queue_id(std::nullopt)->has_value());
}

TEST_F(StepsTest, BadQueueIdIsRefusedAndWritesNothing) {
    EXPECT_EQ(execute_get_next_item(store_, "Inbox", std::nullopt, std::nullopt).error().message(),
              "unknown queue id: Inbox");
    EXPECT_EQ(execute_reorder_items(store_, "", std::nullopt, {}).error().message(), "unknown queue id: ");
    EXPECT_EQ(execute_capture_item(store_, "x", "later", std::nullopt, "cli").error().message(),
              "unknown queue id: later");
    auto db = *store_.lock();
    // Both tables are counted, so a refused capture that left a log entry without an item would
    // also be caught.
    EXPECT_EQ(testing::SqlProbe(*db).integer("select count(*) from op_log"), 0);
    EXPECT_EQ(testing::SqlProbe(*db).integer("select count(*) from items"), 0);
}

TEST_F(StepsTest, CaptureLeavesTheQueueToTheStoreAndRefusesBlankBodies) {
    auto note = execute_capture_item(store_, "plain note", std::nullopt, std::nullopt, "cli");
    ASSERT_TRUE(note) << note.error().joined();
    EXPECT_EQ(note->queue_id, QueueId::Inbox);
    EXPECT_EQ(note->space_id, "space_general");
    auto question = execute_capture_item(store_, "? why", std::nullopt, std::nullopt, "cli");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->queue_id, QueueId::Questions);
    // The body has no question mark, so the queue can only come from the argument.
    auto forced = execute_capture_item(store_, "not a question", "questions", std::nullopt, "cli");
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->queue_id, QueueId::Questions);
    auto blank = execute_capture_item(store_, "   ", std::nullopt, std::nullopt, "cli");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "item body cannot be empty");
}

TEST_F(StepsTest, StoreFailuresAnswerTheirOutermostMessageAlone) {
    {
        // The inner scope gives the database lock back before the steps below use the store.
        auto db = *store_.lock();
        testing::SqlProbe(*db).exec("drop table op_log");
    }
    auto item = execute_capture_item(store_, "body", std::nullopt, std::nullopt, "cli");
    ASSERT_FALSE(item);
    // The exact text is left open; what matters is that the cause beneath it was dropped.
    EXPECT_FALSE(item.error().has_cause());
    // The missing id is reported although op_log is gone, so this failure comes from the lookup
    // and not from the dropped table.
    auto missing = execute_delete_item(store_, "item_missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "item not found");
}

TEST_F(StepsTest, DefaultsOfTheSteps) {
    auto space = execute_create_space(store_, "Deep Work", std::nullopt);
    ASSERT_TRUE(space) << space.error().joined();
    EXPECT_EQ(space->space_type_id, "space_type_other");
    // 60 matches are more than the default limit of 50, so the search below shows the cut-off.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(execute_capture_item(store_, "needle " + std::to_string(i), std::nullopt, std::nullopt, "cli"));
    EXPECT_EQ(execute_search_items(store_, "needle", std::nullopt, std::nullopt, std::nullopt)->size(), 50u);
    auto status = load_sync_status(store_);
    ASSERT_TRUE(status);
    // One created space and 60 captures make 61 pending changes; the search adds none.
    EXPECT_EQ(status->pending_count, 61);
}

}  // namespace
}  // namespace marlinde::application
