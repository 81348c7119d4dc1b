/*
 * Runs the space type functions on a store that already holds seven seeded types, and checks the
 * outcome from three sides: the returned record, the op log and the raw rows read through probe().
 * Expected positions and list sizes build on that seed, so adding a seeded type changes them.
 * Refusals are checked by their message and by what they leave behind, with break_journal() used
 * to make the last write of a transaction fail.
 */
#include "core/store_facade/spaces/space_types.hpp"

#include <gtest/gtest.h>

#include "core/store_facade/spaces/spaces.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;

class SpaceTypesTest : public StoreTest {
protected:
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. On failure it
    // reports the error and returns an empty SpaceType, so the test goes on without reading a
    // missing value.
    SpaceType create(std::string_view name) {
        auto type = create_space_type_in_store(store(), name);
        EXPECT_TRUE(type) << name << ": " << type.error().joined();
        return type ? *type : SpaceType{};
    }
};

TEST_F(SpaceTypesTest, NewTypesGoAfterEveryTypeArchivedOrNot) {
    auto first = create(" Research ");
    EXPECT_TRUE(first.id.starts_with("space_type_"));
    // The prefix "space_type_" is 11 characters long, which leaves 36 for the generated part.
    EXPECT_EQ(first.id.size(), 11u + 36u);
    EXPECT_EQ(first.name, "Research");
    EXPECT_EQ(first.sort_order, 80);
    EXPECT_FALSE(first.is_system);
    // Archived before the second create on purpose: if archived types were skipped, "Hobby" would
    // get 80 again instead of 90.
    ASSERT_TRUE(archive_space_type_in_store(store(), first.id, "space_type_other"));
    auto second = create("Hobby");
    EXPECT_EQ(second.sort_order, 90);

    auto entries = journal();
    // The create, the archive and the second create.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].entity_type, "space_type");
    EXPECT_EQ(entries[0].op_type, "space_type.create");
    EXPECT_EQ(entries[0].payload_version, 6);
    // Compares exact text, so the keys stand in sorted order. Doubled braces are fmt's escape for
    // a literal brace, and {0} is used twice because both stamps come from one clock reading.
    EXPECT_EQ(entries[0].payload,
              fmt::format(R"({{"createdAt":"{0}","id":"{1}","isSystem":false,"name":"Research","sortOrder":80,)"
                          R"("status":"active","updatedAt":"{0}"}})",
                          first.created_at, first.id));
}

// The two sides are lowered differently: the stored name by lower(), the new one by full Unicode
// rules. For stored "Ärger" and new "ÄRGER" the lookup compares "Ärger" with "ärger" and finds
// nothing, but the unique index sees "Ärger" twice and refuses the insert.
TEST_F(SpaceTypesTest, NamesCompareByAsciiLowerCaseOfTheStoredName) {
    create("\u00c4rger");  // stored with a non-ASCII capital
    create("\u00fcbel");   // stored with its non-ASCII letter already lower case
    auto archived = create("Old");
    // Makes the "oLD" case show that an archived type keeps its name taken.
    ASSERT_TRUE(archive_space_type_in_store(store(), archived.id, "space_type_other"));
    struct Case {
        std::string name;
        std::string message;  // empty: created
    };
    // The cases share one store and run in order; only "ärger" adds a row, and no later name
    // clashes with it. The 1025 spaces would trim to nothing, yet the error is "too long" and not
    // "empty", so the raw length is tested before trimming.
    const std::vector<Case> cases = {
        {"travel", "space type name already exists"},
        {"TRAVEL", "space type name already exists"},
        {"oLD", "space type name already exists"},
        {"\u00dcBEL", "space type name already exists"},  // lower() of "übel" equals the full lower case
        {"\u00c4RGER", "create space type"},              // missed by the lookup, caught by the unique index
        {"\u00e4rger", ""},                               // lower() keeps "Ä": missed, and the index differs too
        {"", "space type name cannot be empty"},
        {std::string(81, 'x'), "space type name cannot be longer than 80 characters"},
        {std::string(1025, ' '), "space type name is too long"},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, since an accepted name adds an entry of its own.
        const auto before = count("op_log");
        auto type = create_space_type_in_store(store(), c.name);
        if (c.message.empty()) {
            EXPECT_TRUE(type) << c.name << ": " << type.error().joined();
        } else {
            ASSERT_FALSE(type) << c.name;
            EXPECT_EQ(type.error().message(), c.message) << c.name;
            EXPECT_EQ(count("op_log"), before);
        }
    }
}

// The lookup for "RESEARCH" finds the type being renamed, which must not count as a clash, while
// "hobby" finds another type and must.
TEST_F(SpaceTypesTest, RenameAcceptsItsOwnNameInOtherCase) {
    auto type = create("Research");
    create("Hobby");
    auto renamed = rename_space_type_in_store(store(), type.id, "RESEARCH");
    ASSERT_TRUE(renamed) << renamed.error().joined();
    EXPECT_EQ(renamed->name, "RESEARCH");
    auto taken = rename_space_type_in_store(store(), type.id, "hobby");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), "space type name already exists");
    auto entries = journal();
    // Two creates and one rename; the refused rename added nothing.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].op_type, "space_type.rename");
    EXPECT_EQ(entries[2].payload,
              fmt::format(R"({{"fromName":"Research","name":"RESEARCH","updatedAt":"{}"}})", renamed->updated_at));
}

TEST_F(SpaceTypesTest, SystemTypesAreNeverChanged) {
    auto renamed = rename_space_type_in_store(store(), "space_type_other", "Misc");
    auto archived = archive_space_type_in_store(store(), "space_type_other", "space_type_travel");
    auto restored = restore_space_type_in_store(store(), "space_type_other");
    // Also guards the error() calls below, which need all three results to have failed.
    ASSERT_FALSE(renamed || archived || restored);
    EXPECT_EQ(renamed.error().message(), "system space type cannot be renamed");
    EXPECT_EQ(archived.error().message(), "system space type cannot be archived");
    EXPECT_EQ(restored.error().message(), "system space type cannot be restored");
    // Shows too that seeding the store writes no op log entries.
    EXPECT_EQ(count("op_log"), 0);
}

TEST_F(SpaceTypesTest, ArchiveMovesEverySpaceToTheReplacementInOneEntry) {
    auto type = create("Research");
    auto a = create_space_in_store(store(), "A", type.id);
    auto b = create_space_in_store(store(), "B", type.id);
    ASSERT_TRUE(a && b);
    // One space stays active and one is archived, so the test covers both kinds being moved.
    ASSERT_TRUE(archive_space_in_store(store(), b->id));
    // Counted after the setup, so the later "+ 1" stands for the archive alone, however many
    // spaces it moves.
    const auto entries_before = journal().size();

    auto archived = archive_space_type_in_store(store(), type.id, "space_type_travel");
    ASSERT_TRUE(archived) << archived.error().joined();
    EXPECT_EQ(archived->status, SpaceStatus::Archived);
    EXPECT_EQ(archived->archived_at, archived->updated_at);
    // Needs no order by, since both rows are expected to be equal. The spaces carry the type's own
    // stamp because one reading of the clock serves both updates.
    EXPECT_EQ(
        probe().rows("select space_type_id, updated_at from spaces where id in ('" + a->id + "', '" + b->id + "')"),
        (std::vector<std::vector<std::string>>{{"space_type_travel", archived->updated_at},
                                               {"space_type_travel", archived->updated_at}}));
    auto entries = journal();
    ASSERT_EQ(entries.size(), entries_before + 1);
    EXPECT_EQ(entries.back().op_type, "space_type.archive");
    EXPECT_EQ(
        entries.back().payload,
        fmt::format(R"({{"archivedAt":"{}","replacementSpaceTypeId":"space_type_travel"}})", *archived->archived_at));

    // Archived already: returned as stored, even with a replacement that would be refused.
    auto again = archive_space_type_in_store(store(), type.id, type.id);
    ASSERT_TRUE(again);
    // Compares whole records, so a changed updated_at would show up as well.
    EXPECT_EQ(*again, *archived);
    EXPECT_EQ(journal().size(), entries_before + 1);

    auto restored = restore_space_type_in_store(store(), type.id);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->status, SpaceStatus::Active);
    // Restoring the type does not bring its former spaces back.
    EXPECT_EQ(probe().text("select space_type_id from spaces where id = '" + a->id + "'"), "space_type_travel");
    EXPECT_EQ(journal().back().payload, fmt::format(R"({{"restoredAt":"{}"}})", restored->updated_at));
}

TEST_F(SpaceTypesTest, ArchiveRefusesABadReplacementAndChangesNothing) {
    auto type = create("Research");
    auto old = create("Old");
    ASSERT_TRUE(archive_space_type_in_store(store(), old.id, "space_type_other"));
    ASSERT_TRUE(create_space_in_store(store(), "A", type.id));
    struct Case {
        std::string type;
        std::string replacement;
        std::string message;
    };
    // The first case is refused for naming itself and the second for naming an archived type. The
    // last two give the same message although one lacks the replacement and the other the type.
    const std::vector<Case> cases = {
        {type.id, type.id, "replacement space type must be active"},
        {type.id, old.id, "replacement space type must be active"},
        {type.id, "space_type_missing", "space type not found"},
        {"space_type_missing", "space_type_other", "space type not found"},
    };
    // Whole rows are kept after the setup, so a change to any column, stamps included, breaks the
    // comparison at the end.
    const auto spaces = probe().rows("select * from spaces order by id");
    const auto types = probe().rows("select * from space_types order by id");
    const auto entries = count("op_log");
    for (const auto& c : cases) {
        auto archived = archive_space_type_in_store(store(), c.type, c.replacement);
        ASSERT_FALSE(archived) << c.replacement;
        EXPECT_EQ(archived.error().message(), c.message) << c.replacement;
    }
    // With a valid replacement the archive gets past its checks and runs both updates before the
    // journal insert fails. Unchanged rows therefore prove a rollback, not just an early refusal.
    break_journal();
    auto refused = archive_space_type_in_store(store(), type.id, "space_type_other");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "insert op space_type.archive");
    EXPECT_EQ(probe().rows("select * from spaces order by id"), spaces);
    EXPECT_EQ(probe().rows("select * from space_types order by id"), types);
    EXPECT_EQ(count("op_log"), entries);
}

TEST_F(SpaceTypesTest, ListingOrdersBySortOrderAndHidesArchivedTypes) {
    auto type = create("Research");
    auto all = list_space_types_in_store(store(), true);
    ASSERT_TRUE(all);
    // Seven seeded types and the new one, which comes last because its sort order is the highest.
    ASSERT_EQ(all->size(), 8u);
    EXPECT_EQ(all->front().id, "space_type_engineering");
    EXPECT_EQ(all->back().id, type.id);
    ASSERT_TRUE(archive_space_type_in_store(store(), type.id, "space_type_other"));
    auto active = list_space_types_in_store(store(), false);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->size(), 7u);
}

}  // namespace
}  // namespace marlinde
