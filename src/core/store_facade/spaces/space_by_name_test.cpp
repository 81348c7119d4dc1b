/*
 * Tests lookup and find-or-create by name, with attention to what reaches the journal. Most tests
 * count rows and entries after the calls, because a returned space alone would not reveal a
 * duplicate or a missing entry. The expected counts include the general space, which a new store
 * already contains.
 */
#include "core/store_facade/spaces/space_by_name.hpp"

#include <gtest/gtest.h>

#include "core/store_facade/spaces/spaces.hpp"
#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;

class SpaceByNameTest : public StoreTest {};

TEST_F(SpaceByNameTest, EnsureCreatesOnceWithItsJournalEntryThenReuses) {
    auto created = ensure_space_by_name(store(), "  Work  ");
    ASSERT_TRUE(created) << created.error().joined();
    EXPECT_TRUE(created->id.starts_with("space_"));
    // Six characters for the "space_" prefix and 36 for the rest of the id.
    EXPECT_EQ(created->id.size(), 6u + 36u);
    EXPECT_EQ(created->name, "Work");
    EXPECT_EQ(created->space_type_id, "space_type_other");
    EXPECT_EQ(created->status, SpaceStatus::Active);
    EXPECT_FALSE(created->is_system);
    EXPECT_EQ(created->created_at, created->updated_at);
    EXPECT_FALSE(created->archived_at);
    // The normalized form is read straight from the table, since the returned record is not
    // checked for it.
    EXPECT_EQ(probe().text("select normalized_name from spaces where id = '" + created->id + "'"), "work");

    auto entries = journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entity_type, "space");
    EXPECT_EQ(entries[0].entity_id, created->id);
    EXPECT_EQ(entries[0].op_type, "space.create");
    EXPECT_EQ(entries[0].payload_version, 6);
    // The keys stand in alphabetical order because nlohmann::json sorts object members. Doubled
    // braces are literal ones for fmt, and {0} fills both times, which are equal on creation.
    EXPECT_EQ(entries[0].payload,
              fmt::format(R"({{"createdAt":"{0}","id":"{1}","isSystem":false,"name":"Work",)"
                          R"("spaceTypeId":"space_type_other","status":"active","updatedAt":"{0}"}})",
                          created->created_at, created->id));

    auto again = ensure_space_by_name(store(), "work");
    ASSERT_TRUE(again);
    // Comparing whole records shows that the second call changed nothing, not even updated_at.
    EXPECT_EQ(*again, *created);
    auto general = ensure_space_by_name(store(), "GENERAL");
    ASSERT_TRUE(general);
    EXPECT_EQ(general->id, "space_general");
    EXPECT_EQ(journal().size(), 1u);
    // The general space and "Work"; neither repeated name added a row.
    EXPECT_EQ(count("spaces"), 2);
}

TEST_F(SpaceByNameTest, MatchesThroughFullUnicodeLowerCase) {
    insert_space("space_ecole", "école");
    // The accented capital lies outside ASCII, so a plain ASCII lower-casing would miss this
    // match.
    auto found = find_space_by_name(store(), "ÉCOLE");
    ASSERT_TRUE(found);
    // Two layers are checked: the outer result says that the lookup worked, the inner optional
    // that a space was found.
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->id, "space_ecole");
    auto ensured = ensure_space_by_name(store(), " École ");
    ASSERT_TRUE(ensured);
    EXPECT_EQ(ensured->id, "space_ecole");
    auto missing = find_space_by_name(store(), "nowhere");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

TEST_F(SpaceByNameTest, ArchivedSpaceIsFoundButNotEnsured) {
    insert_space("space_old", "old", "archived");
    auto found = find_space_by_name(store(), "OLD");
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->status, SpaceStatus::Archived);
    auto ensured = ensure_space_by_name(store(), "Old");
    ASSERT_FALSE(ensured);
    EXPECT_EQ(ensured.error(), Error("space is archived"));
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(count("spaces"), 2);
}

TEST_F(SpaceByNameTest, NameRulesComeFirstAndUnchanged) {
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    struct Case {
        std::string name;
        std::string message;  // empty: accepted
    };
    // The limit of 80 counts characters, not bytes: 80 times "é" is 160 bytes in UTF-8 and passes.
    // The last name would trim to a single "c", yet its 1025 bytes are refused, so the raw length
    // is checked before trimming.
    const std::vector<Case> cases{
        {"   ", "space name cannot be empty"},
        {repeat("a", 80), ""},
        {repeat("b", 81), "space name cannot be longer than 80 characters"},
        {repeat("\u00e9", 80), ""},
        {"c" + repeat(" ", 1024), "space name is too long"},
    };
    for (const auto& c : cases) {
        // The lookup runs before the creation, so an accepted name succeeds here with no space
        // found.
        auto found = find_space_by_name(store(), c.name);
        auto ensured = ensure_space_by_name(store(), c.name);
        if (c.message.empty()) {
            EXPECT_TRUE(found) << c.name.size();
            EXPECT_TRUE(ensured) << c.name.size();
        } else {
            ASSERT_FALSE(found);
            ASSERT_FALSE(ensured);
            EXPECT_EQ(found.error(), Error(c.message));
            EXPECT_EQ(ensured.error(), Error(c.message));
        }
    }
    // One entry for each of the two accepted names.
    EXPECT_EQ(journal().size(), 2u);
}

TEST_F(SpaceByNameTest, FailedJournalEntryLeavesNoSpaceBehind) {
    // From here on the journal insert fails, after the space row has been written inside the same
    // transaction.
    break_journal();
    auto ensured = ensure_space_by_name(store(), "Projects");
    ASSERT_FALSE(ensured);
    EXPECT_EQ(ensured.error().message(), "insert op space.create");
    // The general space alone remains, so the new row was rolled back.
    EXPECT_EQ(count("spaces"), 1);
}

}  // namespace
}  // namespace marlinde
