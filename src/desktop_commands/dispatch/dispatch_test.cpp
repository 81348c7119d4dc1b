/*
 * Sends calls through the real dispatcher and checks what it promises for the command names: one
 * answer per call, given on the expected thread, with fixed texts for refused calls. The observe
 * helper builds call and reply by hand and records thread and number of answers; elsewhere the
 * harness's call and start yield just the answer. Three tests walk desktop_command_table, so a new
 * row is exercised without being named, but the totals must then be changed by hand. The lock test
 * relies on a second database connection taking and releasing its lock at set points between the
 * calls.
 */
#include "desktop_commands/dispatch/dispatch.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <thread>

#include "core/testing/sql_probe.hpp"
#include "desktop_commands/dispatch/command_table.hpp"
#include "desktop_commands/testing/command_harness.hpp"

namespace marlinde::desktop_commands {
namespace {

using testing::CommandHarness;

// The first JSON argument a row reads; empty when it reads none.
std::string_view first_argument_key(const CommandRow& row) {
    // Managed inputs are passed over because they come from the handle, not from the JSON. The
    // arguments are checked in this order, so a payload of the wrong kind is reported under the
    // key returned here: `view` for list_items.
    for (const auto& input : row.declaration.inputs())
        if (!input.managed) return input.key;
    return {};
}

// Calls one command, recording on which thread it answered and how often.
struct Observed {
    // Kept as a list so that both a lost answer (size 0) and a repeated one (size 2) show up in
    // the size check.
    std::vector<CommandAnswer> answers;
    // Written at each answer, so with more than one it describes the last.
    bool answered_on_caller_thread = false;
};

// The reply callback refers to this function's locals, and it may run on the store worker or a
// pool thread, so the mutex guards both fields. If nothing arrives within 30 seconds the list
// stays empty and the caller's size check fails instead of the test hanging.
Observed observe(CommandHarness& harness, std::string name, CommandPayload payload) {
    Observed seen;
    std::mutex mutex;
    std::condition_variable changed;
    auto caller = std::this_thread::get_id();
    CommandReply reply([&](CommandAnswer answer) {
        std::lock_guard lock(mutex);
        seen.answered_on_caller_thread = std::this_thread::get_id() == caller;
        seen.answers.push_back(std::move(answer));
        changed.notify_all();
    });
    CommandCall call{std::move(name), std::move(payload), "main"};
    dispatch_desktop_command(harness.app, call, reply);
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping. A command that answered inside the dispatch call
    // has already sent its notification, which a plain wait would miss.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return !seen.answers.empty(); });
    // Released before the pause, or a second answer would block on the mutex and go unrecorded.
    lock.unlock();
    // Time for a second answer, were there one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard relock(mutex);
    return seen;
}

TEST(DispatchTest, TheTableHoldsFiftyEightDistinctNamesNineteenOfThemLong) {
    std::set<std::string_view> names;
    std::size_t long_running = 0;
    for (const auto& row : desktop_command_table()) {
        names.insert(row.name());
        if (row.long_running()) ++long_running;
    }
    // The set drops repeats while the table keeps them, so both sizes being 58 shows that no name
    // occurs twice.
    EXPECT_EQ(names.size(), 58u);
    EXPECT_EQ(desktop_command_table().size(), 58u);
    EXPECT_EQ(long_running, 19u);
}

TEST(DispatchTest, EveryRowReadsItsFirstArgumentAndAnswersOnceWhereItRuns) {
    CommandHarness harness;
    for (const auto& row : desktop_command_table()) {
        SCOPED_TRACE(std::string(row.name()));
        // A bytes payload holds no keys, so a row that reads a JSON argument fails at its first
        // one, with a predictable text, and its command does not run. Rows without JSON arguments
        // do run here.
        auto seen = observe(harness, std::string(row.name()), CommandPayload::raw_bytes());
        ASSERT_EQ(seen.answers.size(), 1u);
        // Only what needs no store answers on the calling thread.
        EXPECT_EQ(seen.answered_on_caller_thread, !row.long_running() && !row.uses_app_state());
        const std::string key(first_argument_key(row));
        // Such a row has no argument to complain about, so just the single answer and its thread
        // are checked.
        if (key.empty()) continue;
        const std::string name(row.name());
        EXPECT_EQ(seen.answers[0], CommandAnswer::failure("invalid args `" + key + "` for command `" + name +
                                                          "`: command " + name + " expected a value for key " + key +
                                                          " but the IPC call used a bytes payload"));
    }
}

// Another process's write lock: the store commands wait on their own thread,
// in the order they came, while the caller and what needs no store go on.
TEST(DispatchTest, StoreCommandsWaitOnAnotherProcesssWriteLockInOrderWithoutHoldingTheCaller) {
    using nlohmann::json;
    CommandHarness harness;
    const auto captured =
        harness.call("capture_item", R"({"body":"milk","queueId":null,"spaceId":null,"source":"desktop_hotkey"})");
    ASSERT_TRUE(captured.ok) << captured.text;
    const std::string id = json::parse(captured.text)["id"].get<std::string>();
    // The capture has already emitted its own event, so later positions are counted from here.
    const std::size_t events_before = harness.web_views->events().size();

    marlinde::testing::SqlProbe other(harness.database());
    // In SQLite this takes the write lock at once, without writing anything; it is held until the
    // rollback below.
    other.exec("begin immediate");
    auto star = harness.start("set_item_starred", json{{"itemId", id}, {"starred", true}}.dump());
    auto unstar = harness.start("set_item_starred", json{{"itemId", id}, {"starred", false}}.dump());
    auto listed = harness.start("list_items", R"({"view":"starred"})");
    // What needs no store answers at once, on the calling thread.
    EXPECT_TRUE(harness.call("get_app_version").ok);
    // This wait gives the worker 300 ms to go wrong. The listing was queued before it began, so a
    // zero wait is enough for that one.
    EXPECT_EQ(star.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(listed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    other.exec("rollback");

    const auto starred = star.get();
    const auto unstarred = unstar.get();
    ASSERT_TRUE(starred.ok) << starred.text;
    ASSERT_TRUE(unstarred.ok) << unstarred.text;
    EXPECT_FALSE(json::parse(starred.text)["starredAt"].is_null());
    EXPECT_TRUE(json::parse(unstarred.text)["starredAt"].is_null());
    // An empty list rules out that the listing ran between the two changes, when the item was
    // starred. The timeout above already showed it did not run ahead of them.
    EXPECT_EQ(listed.get(), CommandAnswer::success("[]"));
    const auto events = harness.web_views->events();
    // One event per change, in call order, each with the same text as its answer. The listing adds
    // none.
    ASSERT_EQ(events.size(), events_before + 2);
    EXPECT_EQ(events[events_before].payload, starred.text);
    EXPECT_EQ(events[events_before + 1].payload, unstarred.text);
    // Read through the other connection, so this is what the database holds and not merely what
    // was answered.
    EXPECT_EQ(other.text("select starred_at is null from items where id = '" + id + "'"), "1");
}

TEST(DispatchTest, RequiredArgumentsAreMissingFromAPayloadThatIsNoObject) {
    CommandHarness harness;
    // All three are well-formed JSON but no object. The string "view" does not count as the key of
    // that name.
    for (std::string_view payload : {"[]", "null", "\"view\""}) {
        auto answer = harness.call("list_items", std::string(payload));
        EXPECT_EQ(answer,
                  CommandAnswer::failure(
                      "invalid args `view` for command `list_items`: command list_items missing required key view"));
    }
    // Optional ones read as none there.
    EXPECT_TRUE(harness.call("list_spaces", "[]").ok);
}

TEST(DispatchTest, NamesMatchExactlyOrAreAnsweredAsNotFound) {
    CommandHarness harness;
    // Covers a difference in case, a trailing space, a prefix, the empty name and a name with one
    // letter too many.
    for (std::string_view name : {"List_items", "list_items ", "list", "", "list_itemsx"}) {
        auto seen = observe(harness, std::string(name), CommandPayload::json("{}"));
        ASSERT_EQ(seen.answers.size(), 1u) << name;
        EXPECT_TRUE(seen.answered_on_caller_thread) << name;
        EXPECT_EQ(seen.answers[0], CommandAnswer::failure("Command " + std::string(name) + " not found"));
    }
    EXPECT_EQ(harness.call("List_items"), CommandAnswer::failure("Command List_items not found"));
}

TEST(DispatchTest, ExtraKeysAreIgnoredAndContextKeysAreNeverRead) {
    CommandHarness harness;
    auto item =
        harness.call("capture_item", R"({"body":"milk","queueId":null,"spaceId":null,"source":"desktop_hotkey"})");
    ASSERT_TRUE(item.ok) << item.text;
    auto id = nlohmann::json::parse(item.text)["id"].get<std::string>();
    // Both `state` and `app` are keys of context inputs, here with values of the wrong kind. Were
    // they read from the JSON, the deletion would fail.
    auto deleted = harness.call("delete_item", R"({"itemId":")" + id + R"(","force":true,"state":"x","app":1})");
    EXPECT_TRUE(deleted.ok) << deleted.text;
}

TEST(DispatchTest, AStateThatWasNotRegisteredFailsTheCallNamingKeyAndCommand) {
    CommandHarness harness;
    // The handle exists but holds none of the managed states, so the failure comes from reading a
    // row's inputs, before the command itself runs.
    auto app = std::make_shared<AppHandle>(ManagedState{nullptr, nullptr, nullptr}, DesktopPorts{}, DesktopSettings{});
    harness.app = app;
    EXPECT_EQ(harness.call("sync_status"),
              CommandAnswer::failure("state not managed for field `state` on command `sync_status`"));
    EXPECT_EQ(harness.call("get_quick_capture_shortcut_status"),
              CommandAnswer::failure(
                  "state not managed for field `shortcutState` on command `get_quick_capture_shortcut_status`"));
}

TEST(DispatchTest, ArgumentsNestedDeeperThan64LevelsAreRefusedBeforeTheCommandRuns) {
    CommandHarness harness;
    // `depth` levels in all, the argument object being the first.
    const auto nested = [](std::size_t depth, std::string_view inner) {
        // The object is level one and the brackets add depth - 1 more: a depth of 64 gives 63
        // arrays, the deepest text still accepted, and 65 gives 64 arrays, the first one refused.
        return R"({"view":"inbox","x":)" + std::string(depth - 1, '[') + std::string(inner) +
               std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(harness.call("list_items", nested(64, "")).ok);
    for (std::size_t depth : {65u, 100000u}) {
        for (const auto& row : desktop_command_table()) {
            // At 65 levels each row is tried. The very deep text is large, so it goes to two
            // commands only, one using the store from its worker and one from the blocking pool.
            if (depth == 100000 && row.name() != "list_items" && row.name() != "search_items") continue;
            auto seen = observe(harness, std::string(row.name()), CommandPayload::json(nested(depth, "")));
            ASSERT_EQ(seen.answers.size(), 1u) << row.name();
            EXPECT_EQ(seen.answers[0], CommandAnswer::failure("invalid args for command `" + std::string(row.name()) +
                                                              "`: nested deeper than 64 levels"))
                << row.name() << " " << depth;
        }
    }
    // Also when the text is not well-formed past the depth.
    EXPECT_EQ(harness.call("list_items", std::string(100000, '[')),
              CommandAnswer::failure("invalid args for command `list_items`: nested deeper than 64 levels"));
    // An ordinary call still succeeds after the refusals.
    EXPECT_TRUE(harness.call("list_items", R"({"view":"inbox"})").ok);
}

TEST(DispatchTest, AReplyAnswersOnceAndFailsWhenDroppedUnanswered) {
    std::vector<CommandAnswer> answers;
    {
        CommandReply reply([&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    }
    // Leaving the scope destroyed a reply nobody had answered, and that delivers a failure so the
    // page's call does not stay open.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].ok);

    CommandReply once([&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    once.answer(CommandAnswer::success("1"));
    once.answer(CommandAnswer::success("2"));
    // The second answer was dropped: the last entry is still "1", not "2".
    EXPECT_EQ(answers.back(), CommandAnswer::success("1"));
}

}  // namespace
}  // namespace marlinde::desktop_commands
