/*
 * Covers the capture preferences from the defaults of an empty profile to repair, storage and
 * decoding. The fixture supplies two active spaces and an archived one, and the tests feed in
 * references that are valid, missing or archived. Typed results are compared with the raw row,
 * because a read may return something other than what is stored. Some tests change the tables with
 * plain SQL to reach states that the write operation would not produce.
 */
#include "core/store_facade/preferences/capture_preferences.hpp"

#include <gtest/gtest.h>

#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;
using Slots = std::vector<std::optional<std::string>>;

// Pads a short list with empty slots to nine, the length that repaired preferences have.
Slots slots(std::initializer_list<std::optional<std::string>> given) {
    Slots out(given);
    out.resize(9);
    return out;
}

class CapturePreferencesTest : public StoreTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the inserts below need its store.
        StoreTest::SetUp();
        insert_space("space_a", "A");
        insert_space("space_b", "B");
        insert_space("space_old", "Old", "archived");
    }
    // Returns the raw JSON, so a test can tell a repair made on reading from one that was saved.
    std::string stored() { return probe().text("select value from app_settings where key = 'capture.preferences'"); }
};

TEST_F(CapturePreferencesTest, AFreshProfileReadsTheDefaultsAndStoresNothing) {
    auto read = read_capture_preferences(store());
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(read->default_mode, CaptureMode::Area);
    EXPECT_EQ(read->last_space_id, "space_general");
    EXPECT_EQ(read->pinned_space_ids, Slots(9));
    EXPECT_EQ(count("app_settings"), 0);
}

TEST_F(CapturePreferencesTest, WritingRepairsAgainstTheActiveSpaces) {
    struct Case {
        std::optional<std::string> last;
        Slots pinned;
        std::optional<std::string> expected_last;
        Slots expected_pinned;
    };
    // Alternates the two spaces, starting with space_b, to a length of twelve. The first nine
    // survive in order, repeats included, and the last three are dropped.
    Slots twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(i % 2 ? "space_a" : "space_b");
    Slots first_nine(twelve.begin(), twelve.begin() + 9);
    // An unusable last space falls back to the general one, whereas an unusable pin leaves its
    // slot empty. Positions hold: in the last case space_a stays in the fifth and sixth slots
    // after four bad entries, and its repetition is allowed.
    const std::vector<Case> cases = {
        {"space_a", {"space_a", "space_b"}, "space_a", slots({"space_a", "space_b"})},
        {"space_old", {}, "space_general", Slots(9)},
        {std::nullopt, {}, "space_general", Slots(9)},
        {"  ", {}, "space_general", Slots(9)},
        {" space_a", {}, "space_general", Slots(9)},  // looked up untrimmed
        {"space_missing", {}, "space_general", Slots(9)},
        {"space_b", twelve, "space_b", first_nine},
        {"space_b",
         {std::nullopt, " \t", "space_old", "space_missing", "space_a", "space_a"},
         "space_b",
         slots({std::nullopt, std::nullopt, std::nullopt, std::nullopt, "space_a", "space_a"})},
    };
    // The cases share one store, so from the second on each write replaces the row of the one
    // before.
    for (const auto& c : cases) {
        CapturePreferences given{CaptureMode::Window, c.last, c.pinned};
        auto written = write_capture_preferences(store(), given);
        ASSERT_TRUE(written) << written.error().joined();
        EXPECT_EQ(written->default_mode, CaptureMode::Window);
        EXPECT_EQ(written->last_space_id, c.expected_last) << c.last.value_or("null");
        EXPECT_EQ(written->pinned_space_ids, c.expected_pinned) << c.last.value_or("null");
        auto read = read_capture_preferences(store());
        ASSERT_TRUE(read);
        // Repairing an already repaired value must change nothing.
        EXPECT_EQ(*read, *written);
    }
    // The setting is local to the profile, so none of these writes may reach the journal.
    EXPECT_EQ(count("op_log"), 0);
}

TEST_F(CapturePreferencesTest, StoresTheRepairedTextAndRepairsAgainOnRead) {
    // One pin goes in, and the stored text shows all nine slots, the other eight as null.
    auto written = write_capture_preferences(store(), {CaptureMode::Paste, "space_a", {"space_b"}});
    ASSERT_TRUE(written);
    EXPECT_EQ(stored(), R"({"defaultMode":"paste","lastSpaceId":"space_a","pinnedSpaceIds":["space_b",)"
                        R"(null,null,null,null,null,null,null,null]})");
    const std::string first_write = probe().text("select updated_at from app_settings");

    // Archiving the spaces behind the preferences' back makes the stored text outdated without
    // touching it.
    exec("update spaces set status = 'archived' where id in ('space_a', 'space_b')");
    auto read = read_capture_preferences(store());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->last_space_id, "space_general");
    EXPECT_EQ(read->pinned_space_ids, Slots(9));
    EXPECT_TRUE(stored().find("space_b") != std::string::npos);  // reading writes nothing back

    ASSERT_TRUE(write_capture_preferences(store(), *read));
    ASSERT_TRUE(write_capture_preferences(store(), *read));
    // The timestamps are compared as text, so their format has to sort in time order.
    EXPECT_GT(probe().text("select updated_at from app_settings"), first_write);
}

TEST_F(CapturePreferencesTest, StoredTextIsReadWithItsDefaults) {
    struct Case {
        std::string text;
        std::optional<CapturePreferences> expected;  // none: "decode capture preferences"
    };
    // The mode is required and case-sensitive, so "{}" and "Screen" fail. The other two fields may
    // be absent or null: {"defaultMode":"screen"} alone gives the general space and nine empty
    // slots.
    const std::vector<Case> cases = {
        {"{}", std::nullopt},
        {R"({"defaultMode":"Screen"})", std::nullopt},
        {"not json", std::nullopt},
        {R"({"defaultMode":"screen"})", CapturePreferences{CaptureMode::Screen, "space_general", Slots(9)}},
        {R"({"defaultMode":"file","lastSpaceId":null,"pinnedSpaceIds":["space_a"]})",
         CapturePreferences{CaptureMode::File, "space_general", slots({"space_a"})}},
    };
    for (const auto& c : cases) {
        // The insert below has no conflict clause, so the previous case's row has to go first.
        exec("delete from app_settings");
        // The text is pasted between single quotes, so a case must not contain one.
        exec(fmt::format("insert into app_settings (key, value, updated_at) values ('capture.preferences', '{}', 't')",
                         c.text));
        auto read = read_capture_preferences(store());
        if (!c.expected) {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().message(), "decode capture preferences");
            EXPECT_TRUE(read.error().has_cause());
        } else {
            ASSERT_TRUE(read) << c.text << ": " << read.error().joined();
            EXPECT_EQ(*read, *c.expected) << c.text;
        }
    }
}

TEST_F(CapturePreferencesTest, AnUnreadableRowFailsTheRead) {
    // A blob is not text, so this fails in the reading step, with another message than text that
    // is read but does not decode.
    exec("insert into app_settings (key, value, updated_at) values ('capture.preferences', x'00', 't')");
    auto read = read_capture_preferences(store());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "read capture preferences");
}

}  // namespace
}  // namespace marlinde
