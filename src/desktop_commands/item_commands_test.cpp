// The item, space and preference commands through the real dispatcher: what
// they answer, what they emit and when.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>

#include <nlohmann/json.hpp>

#include "core/testing/log_capture.hpp"
#include "core/testing/sql_probe.hpp"
#include "desktop_commands/testing/command_harness.hpp"

namespace marlinde::desktop_commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;
using testing::RecordedEvent;

// A call's answer with the number of events the web views had received by then.
struct Answered {
    CommandAnswer answer;
    // Includes the change's own event if that was emitted first: 1 for the first capture in a new
    // harness, and 0 if the answer came before it.
    std::size_t events_before_answer = 0;
};

// Counts the events inside the reply callback, at the moment of the answer. A count taken after
// the call returned could also include an event emitted after the answer, and the order would go
// unnoticed.
Answered call_counting(CommandHarness& harness, std::string name, std::string args) {
    std::promise<Answered> answered;
    auto future = answered.get_future();
    CommandReply reply([&](CommandAnswer answer) {
        answered.set_value(Answered{std::move(answer), harness.web_views->events().size()});
    });
    CommandCall call{std::move(name), CommandPayload::json(std::move(args)), "main"};
    dispatch_desktop_command(harness.app, call, reply);
    // Blocks until the callback has run, which also keeps the promise and the harness reference it
    // uses alive until then.
    return future.get();
}

// Stores an item with default queue and space and returns its id. Each use adds one event to the
// harness, so tests take their event count after it.
std::string capture(CommandHarness& harness, std::string body) {
    auto answer = harness.call(
        "capture_item",
        json{{"body", body}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "desktop_hotkey"}}.dump());
    // An ASSERT needs a function returning void, so this one only records the failure; parsing an
    // error text on the next line then throws and ends the test.
    EXPECT_TRUE(answer.ok) << answer.text;
    return json::parse(answer.text)["id"].get<std::string>();
}

TEST(ItemCommandsTest, AChangeEmitsItsRecordOnceBeforeTheAnswer) {
    CommandHarness harness;
    auto captured = call_counting(harness, "capture_item",
                                  R"({"body":"buy milk","queueId":null,"spaceId":null,"source":"desktop_hotkey"})");
    ASSERT_TRUE(captured.answer.ok) << captured.answer.text;
    // The count is already 1 when the answer arrives, so the event went out first.
    EXPECT_EQ(captured.events_before_answer, 1u);
    auto item = json::parse(captured.answer.text);
    EXPECT_EQ(item["spaceId"], "space_general");
    EXPECT_EQ(item["queueId"], "inbox");
    // The payload is compared as text: the page gets the same record from the event as from the
    // answer.
    EXPECT_EQ(harness.web_views->events(),
              (std::vector<RecordedEvent>{{"marlinde://items-changed", captured.answer.text}}));

    auto id = item["id"].get<std::string>();
    // The item was never starred, so this changes nothing visible, yet it is announced like any
    // other change and brings the count to 2.
    auto starred = call_counting(harness, "set_item_starred", json{{"itemId", id}, {"starred", false}}.dump());
    ASSERT_TRUE(starred.answer.ok);
    EXPECT_EQ(starred.events_before_answer, 2u);
    EXPECT_TRUE(json::parse(starred.answer.text)["starredAt"].is_null());
    EXPECT_EQ(harness.web_views->events().back().payload, starred.answer.text);
}

TEST(ItemCommandsTest, FailuresEmitNothingAndAnswerTheOutermostMessage) {
    CommandHarness harness;
    auto id = capture(harness, "note");
    // The capture above emitted one event, so the check at the end compares with this count and
    // not with zero.
    std::size_t before = harness.web_views->events().size();
    struct Case {
        std::string name;
        std::string args;
        std::string error;
    };
    // Mixes refusals from two places: arguments that are missing or of the wrong type, caught
    // before the command runs, and values the application steps reject. Both reach the page as
    // plain text, without any outer wrapping.
    std::vector<Case> cases{
        {"update_item_body", json{{"itemId", id}, {"body", "   "}}.dump(), "item body cannot be empty"},
        {"update_item_body", json{{"itemId", "item_missing"}, {"body", "x"}}.dump(), "item not found"},
        {"update_item_space", json{{"itemId", id}, {"spaceId", "space_missing"}}.dump(), "space not found"},
        {"set_item_starred", json{{"itemId", id}, {"starred", "true"}}.dump(),
         "invalid args `starred` for command `set_item_starred`: invalid type: string \"true\", expected a boolean"},
        {"capture_item", R"({"body":"x","queueId":"Inbox","spaceId":null,"source":"s"})", "unknown queue id: Inbox"},
        {"list_items", R"({"view":"trash","spaceId":"space_missing"})", "space not found"},
        {"list_items", R"({"spaceId":"space_general"})",
         "invalid args `view` for command `list_items`: command list_items missing required key view"},
        {"get_next_item", R"({"queueId":"inbox "})", "unknown queue id: inbox "},
        {"rename_space", R"({"spaceId":"space_general","name":"Other"})", "system space cannot be renamed"},
        {"archive_space_type", R"({"spaceTypeId":"space_type_other"})", "system space type cannot be archived"},
    };
    for (const auto& c : cases) EXPECT_EQ(harness.call(c.name, c.args), CommandAnswer::failure(c.error)) << c.name;
    EXPECT_EQ(harness.web_views->events().size(), before);
}

// The profile's folder removed, or its database replaced by another file,
// while the program runs: every change is answered with what happened and
// what to do, nothing is announced, and none of it is in the file at the path.
TEST(ItemCommandsTest, ChangesToAVanishedProfileAreRefusedNotAnsweredAsSaved) {
    // Expected both for each change and for the attempt to open the store again, whichever way the
    // profile vanished.
    const std::string moved = "the profile's database was moved or removed; restart Marlinde";
    struct Vanishing {
        std::string name;
        // Runs after the store is open and holds an item, so the program loses a profile it is
        // already using.
        std::function<void(CommandHarness&)> apply;
    };
    const std::vector<Vanishing> vanishings = {
        {"folder removed", [](CommandHarness& harness) { std::filesystem::remove_all(harness.directory()); }},
        {"database replaced",
         [](CommandHarness& harness) {
             // The replacement is a proper store made in the same folder and then renamed over the
             // database. The path therefore still leads to a valid file, and a check that merely
             // looked for one there would not notice the swap.
             const auto other = harness.directory() / "restored.sqlite";
             ASSERT_TRUE(open_local_store_at(other));
             std::filesystem::rename(other, harness.database());
         }},
    };
    for (const auto& vanishing : vanishings) {
        SCOPED_TRACE(vanishing.name);
        CommandHarness harness;
        auto id = capture(harness, "kept");
        vanishing.apply(harness);
        const std::size_t before = harness.web_views->events().size();
        // One change of each kind: items with and without assets, edits of an existing item, a
        // space and the preferences. The id belongs to an item captured before the profile
        // vanished, so "item not found" would be the wrong answer.
        const std::vector<std::pair<std::string, std::string>> changes = {
            {"capture_item", R"({"body":"typed","queueId":null,"spaceId":null,"source":"desktop_hotkey"})"},
            {"capture_item_with_assets",
             R"({"body":"typed","queueId":null,"spaceId":null,"source":"desktop_hotkey","assets":[{"mode":"file",)"
             R"("kind":"file","mimeType":"text/plain","originalFilename":"a.txt","bytesBase64":"aGk=","width":0,)"
             R"("height":0}]})"},
            {"set_item_starred", json{{"itemId", id}, {"starred", true}}.dump()},
            {"update_item_body", json{{"itemId", id}, {"body", "edited"}}.dump()},
            {"create_space", R"({"name":"Work","spaceTypeId":null})"},
            {"set_capture_preferences",
             R"({"preferences":{"defaultMode":"screen","lastSpaceId":null,"pinnedSpaceIds":[]}})"},
        };
        for (const auto& [name, args] : changes)
            EXPECT_EQ(harness.call(name, args), CommandAnswer::failure(moved)) << name;
        // A refused change must not be announced, or open windows would show something that was
        // never saved.
        EXPECT_EQ(harness.web_views->events().size(), before);

        // This process opens no store of its own there; what is at the path
        // holds none of it.
        auto reopened = open_local_store_at(harness.database());
        // Opening must fail as well. A success would give the process a second, empty store beside
        // the one it lost.
        ASSERT_FALSE(reopened);
        EXPECT_EQ(reopened.error().message(), moved);
        // With the folder removed there should be no file to inspect. The checks below are for the
        // replaced database.
        if (!std::filesystem::exists(harness.database())) continue;
        marlinde::testing::SqlProbe profile(harness.database());
        // The replacement is intact and still empty. Neither the item captured earlier, which went
        // into the former file, nor any of the refused changes has reached it.
        EXPECT_EQ(profile.text("pragma integrity_check"), "ok");
        EXPECT_EQ(profile.integer("select count(*) from items"), 0);
        EXPECT_EQ(profile.integer("select count(*) from op_log"), 0);
        EXPECT_EQ(profile.integer("select count(*) from app_settings"), 0);
    }
}

TEST(ItemCommandsTest, ReorderEmitsTheWholeListAndLogsEvenARefusal) {
    CommandHarness harness;
    auto first = capture(harness, "first");
    auto second = capture(harness, "second");
    // Begins after the two captures, so their log lines are not collected.
    marlinde::testing::LogCapture logs;
    // No space id is sent, which is why the log lines below say space_id=all.
    auto reordered = harness.call("reorder_items", json{{"queueId", "inbox"}, {"itemIds", {second, first}}}.dump());
    ASSERT_TRUE(reordered.ok) << reordered.text;
    auto list = json::parse(reordered.text);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], second);
    EXPECT_EQ(harness.web_views->events().back(), (RecordedEvent{"marlinde://items-changed", reordered.text}));

    std::size_t before = harness.web_views->events().size();
    // Two ids for a queue of two items, so the number fits and only the repetition is wrong.
    EXPECT_EQ(harness.call("reorder_items", json{{"queueId", "inbox"}, {"itemIds", {first, first}}}.dump()).text,
              "ordered items must not contain duplicates");
    EXPECT_EQ(harness.web_views->events().size(), before);
    std::vector<std::string> lines;
    for (const auto& record : logs.at(LogLevel::Debug))
        if (record.target == "marlinde_desktop::items") lines.push_back(record.message);
    // Two equal lines, one from the accepted call and one from the refused one. Both lists had two
    // entries, and the line is written before the store judges them.
    EXPECT_EQ(lines, (std::vector<std::string>{"item reorder requested queue_id=inbox space_id=all item_count=2",
                                               "item reorder requested queue_id=inbox space_id=all item_count=2"}));
}

TEST(ItemCommandsTest, NextItemAndViews) {
    CommandHarness harness;
    auto first = capture(harness, "first");
    auto second = capture(harness, "second");
    // Items follow each other in the order they were captured, so the one after the first is the
    // second.
    auto next = harness.call("get_next_item", json{{"queueId", "inbox"}, {"afterItemId", first}}.dump());
    EXPECT_EQ(json::parse(next.text)["id"], second);
    // After the last item the answer is a successful null; the search does not start again from
    // the front.
    EXPECT_EQ(harness.call("get_next_item", json{{"queueId", "inbox"}, {"afterItemId", second}}.dump()),
              CommandAnswer::success("null"));
    ASSERT_TRUE(harness.call("delete_item", json{{"itemId", first}}.dump()).ok);
    // Deleting again is not refused.
    ASSERT_TRUE(harness.call("delete_item", json{{"itemId", first}}.dump()).ok);
    auto trash = json::parse(harness.call("list_items", R"({"view":"trash"})").text);
    // Two deletions leave a single entry in the trash.
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0]["id"], first);
}

TEST(SpaceCommandsTest, SpacesAndTypesEmitTheirRecords) {
    CommandHarness harness;
    auto created = harness.call("create_space", R"({"name":"Work","spaceTypeId":null})");
    ASSERT_TRUE(created.ok) << created.text;
    auto space = json::parse(created.text);
    // A space created with a null type gets the built-in "other" type.
    EXPECT_EQ(space["spaceTypeId"], "space_type_other");
    EXPECT_EQ(harness.web_views->events().back().payload, created.text);

    auto type = harness.call("create_space_type", R"({"name":"Errands"})");
    ASSERT_TRUE(type.ok);
    auto type_id = json::parse(type.text)["id"].get<std::string>();
    // Moves the space to the new type, so that archiving the type has a space to reassign.
    ASSERT_TRUE(harness.call("update_space_type", json{{"spaceId", space["id"]}, {"spaceTypeId", type_id}}.dump()).ok);
    // No replacement type is named, which leaves the choice to the default.
    auto archived = harness.call("archive_space_type", json{{"spaceTypeId", type_id}}.dump());
    ASSERT_TRUE(archived.ok) << archived.text;
    EXPECT_EQ(json::parse(archived.text)["status"], "archived");
    // The default replacement took the type's spaces.
    auto spaces = json::parse(harness.call("list_spaces", "{}").text);
    // The list also holds the general space, so the created one is picked out by its id.
    for (const auto& s : spaces) {
        if (s["id"] == space["id"]) {
            EXPECT_EQ(s["spaceTypeId"], "space_type_other");
        }
    }

    ASSERT_TRUE(harness.call("archive_space", json{{"spaceId", space["id"]}}.dump()).ok);
    // A null flag counts as not asking for archived spaces, which leaves the general space alone;
    // with true, the next line finds both.
    EXPECT_EQ(json::parse(harness.call("list_spaces", R"({"includeArchived":null})").text).size(), 1u);
    EXPECT_EQ(json::parse(harness.call("list_spaces", R"({"includeArchived":true})").text).size(), 2u);
}

TEST(PreferenceCommandsTest, PreferencesAreNormalisedAndNeverAnnounced) {
    CommandHarness harness;
    auto stored = harness.call("set_capture_preferences",
                               R"({"preferences":{"defaultMode":"screen","lastSpaceId":"space_none",
                                   "pinnedSpaceIds":["space_general","a","b","c","d","e","f","g","h","i","j","k"]}})");
    ASSERT_TRUE(stored.ok) << stored.text;
    // Twelve pinned ids go in and nine places come out. The general space keeps the first place,
    // the next eight ids are unknown and become null instead of closing the gap, and the last
    // three are cut off. The unknown last space falls back to the general one.
    EXPECT_EQ(
        stored.text,
        R"({"defaultMode":"screen","lastSpaceId":"space_general","pinnedSpaceIds":["space_general",null,null,null,null,null,null,null,null]})");
    // Reading gives the same text as storing did, so the answer above was already the normalised
    // form.
    EXPECT_EQ(harness.call("get_capture_preferences"), stored);
    EXPECT_EQ(harness.call("set_capture_preferences", R"({"preferences":{"lastSpaceId":null}})"),
              CommandAnswer::failure(
                  "invalid args `preferences` for command `set_capture_preferences`: missing field `defaultMode`"));
    // The refused call failed while its argument was being read, so the stored preferences are
    // unchanged.
    EXPECT_EQ(harness.call("get_capture_preferences"), stored);
    // Covers the whole test: neither the accepted nor the refused call emitted anything.
    EXPECT_TRUE(harness.web_views->events().empty());
}

TEST(ItemCommandsTest, SearchAnswersFromItsTaskWithinTheStoresLimits) {
    CommandHarness harness;
    capture(harness, "alpha report");
    capture(harness, "beta report");
    // A null limit is read as no limit given.
    auto found = harness.call("search_items", R"({"query":"report","limit":null})");
    ASSERT_TRUE(found.ok) << found.text;
    EXPECT_EQ(json::parse(found.text).size(), 2u);
    // A query of spaces is no error; it finds nothing, although two items are stored.
    EXPECT_EQ(harness.call("search_items", R"({"query":"   "})"), CommandAnswer::success("[]"));
    // The limit is unsigned, so -1 is refused while the arguments are read and no search is
    // started.
    EXPECT_EQ(harness.call("search_items", R"({"query":"x","limit":-1})"),
              CommandAnswer::failure("invalid args `limit` for command `search_items`: invalid value: integer `-1`, "
                                     "expected u64"));
    EXPECT_EQ(harness.call("search_items", R"({"spaceId":null})"),
              CommandAnswer::failure(
                  "invalid args `query` for command `search_items`: command search_items missing required key query"));
}

TEST(ItemCommandsTest, AFailedDeliveryDoesNotChangeTheAnswer) {
    CommandHarness harness;
    harness.web_views->set_failing(true);
    std::vector<std::string> heard;
    // Listens inside the process, beside the web views, and is registered before either capture.
    harness.app->events().listen("marlinde://items-changed",
                                 [&](std::string_view payload) { heard.emplace_back(payload); });
    // The item is already stored when delivery fails, so the page is still told that its change
    // succeeded.
    EXPECT_TRUE(harness.call("capture_item", R"({"body":"x","queueId":null,"spaceId":null,"source":"s"})").ok);
    // Native listeners hear only what the web views got.
    EXPECT_TRUE(heard.empty());
    harness.web_views->set_failing(false);
    auto answer = harness.call("capture_item", R"({"body":"y","queueId":null,"spaceId":null,"source":"s"})");
    // Exactly one entry, the second capture's. The event lost earlier is not sent again once
    // delivery works.
    EXPECT_EQ(heard, std::vector<std::string>{answer.text});
}

}  // namespace
}  // namespace marlinde::desktop_commands
