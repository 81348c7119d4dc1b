/*
 * Runs the space functions on a store seeded with a system space named General and a set of space
 * types. Each test drives the public functions, then compares the returned record with the journal
 * payloads and, where the record is not enough, with raw rows. Some states are set up by direct
 * SQL through exec(), which skips the checks and the op log. The last test breaks the journal to
 * show that each kind of change is undone when its entry cannot be written.
 */
#include "core/store_facade/spaces/spaces.hpp"

#include <gtest/gtest.h>

#include "core/testing/store_test_support.hpp"

namespace marlinde {
namespace {

using testing::StoreTest;

// The string constructor can repeat only a single char, while a piece such as "é" takes two bytes
// in UTF-8 and must be repeated whole. Zero or negative times gives an empty string.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class SpacesTest : public StoreTest {
protected:
    // Reports a failure without stopping and hands back an empty Space, since gtest's ASSERT
    // macros cannot be used in a function that returns a value. The default type is a seeded one
    // that is active.
    Space create(std::string_view name, std::string_view type = "space_type_other") {
        auto space = create_space_in_store(store(), name, type);
        EXPECT_TRUE(space) << name << ": " << space.error().joined();
        return space ? *space : Space{};
    }
};

// The name ends in a plain space and U+3000, the ideographic space, so trimming has to know more
// than ASCII blanks. The blank inside the name stays.
TEST_F(SpacesTest, CreateStoresTheTrimmedNameAndJournalsIt) {
    auto space = create("  Deep Work \u3000", "space_type_engineering");
    EXPECT_TRUE(space.id.starts_with("space_"));
    // Six characters for "space_" and 36 for the generated part.
    EXPECT_EQ(space.id.size(), 6u + 36u);
    EXPECT_EQ(space.name, "Deep Work");
    EXPECT_EQ(space.space_type_id, "space_type_engineering");
    EXPECT_EQ(space.status, SpaceStatus::Active);
    EXPECT_FALSE(space.is_system);
    EXPECT_EQ(space.created_at, space.updated_at);
    EXPECT_FALSE(space.archived_at);
    // Read from the table to check the lowered form that later name lookups compare against.
    EXPECT_EQ(probe().text("select normalized_name from spaces where id = '" + space.id + "'"), "deep work");

    auto entries = journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].entity_type, "space");
    EXPECT_EQ(entries[0].entity_id, space.id);
    EXPECT_EQ(entries[0].op_type, "space.create");
    EXPECT_EQ(entries[0].payload_version, 6);
    // The exact text is compared: keys in sorted order, doubled braces for literal ones, and {0}
    // for both stamps because they are equal on create.
    EXPECT_EQ(entries[0].payload,
              fmt::format(R"({{"createdAt":"{0}","id":"{1}","isSystem":false,"name":"Deep Work",)"
                          R"("spaceTypeId":"space_type_engineering","status":"active","updatedAt":"{0}"}})",
                          space.created_at, space.id));
}

TEST_F(SpacesTest, NameRulesAndUniqueness) {
    auto work = create("Work");
    ASSERT_TRUE(archive_space_in_store(store(), work.id));
    create("\u00c4rger");
    // Plain SQL archives the type without needing a replacement and without adding an op log
    // entry.
    exec("update space_types set status = 'archived' where id = 'space_type_course'");
    struct Case {
        std::string name;
        std::string type;
        std::string message;  // empty: accepted
    };
    // Eighty "é" are accepted although they take 160 bytes, so the limit counts characters. "x"
    // with 1024 blanks would trim to one character but is refused, so the raw length is limited as
    // well, before trimming. "general" clashes with the seeded space, and "Fresh" is a free name,
    // so its two refusals can only come from the type.
    const std::vector<Case> cases = {
        {"", "space_type_other", "space name cannot be empty"},
        {" \t\u00a0", "space_type_other", "space name cannot be empty"},
        {repeat("\u00e9", 80), "space_type_other", ""},
        {repeat("x", 81), "space_type_other", "space name cannot be longer than 80 characters"},
        {"x" + repeat(" ", 1024), "space_type_other", "space name is too long"},
        {"work", "space_type_other", "space name already exists"},        // the archived Work still counts
        {"\u00e4RGER", "space_type_other", "space name already exists"},  // full Unicode lower case
        {"general", "space_type_other", "space name already exists"},
        {"Fresh", "space_type_missing", "space type not found"},
        {"Fresh", "space_type_course", "space type is archived"},
    };
    for (const auto& c : cases) {
        // Read for each case because accepted names add entries along the way.
        const auto before = count("op_log");
        auto space = create_space_in_store(store(), c.name, c.type);
        if (c.message.empty()) {
            EXPECT_TRUE(space) << c.name << ": " << space.error().joined();
            EXPECT_EQ(count("op_log"), before + 1);
        } else {
            ASSERT_FALSE(space) << c.name;
            EXPECT_EQ(space.error().message(), c.message) << c.name;
            EXPECT_EQ(count("op_log"), before);
        }
    }
}

TEST_F(SpacesTest, RenameAcceptsItsOwnNameAndRefusesAnother) {
    auto work = create("Work");
    create("Home");
    // Trims to "WORK" and normalizes to "work", which matches the row being renamed and is allowed
    // for that reason.
    auto recased = rename_space_in_store(store(), work.id, " WORK ");
    ASSERT_TRUE(recased) << recased.error().joined();
    EXPECT_EQ(recased->name, "WORK");
    auto taken = rename_space_in_store(store(), work.id, "home");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), "space name already exists");
    // "Other" is a valid name, so the call gets past validation and fails on the id.
    auto missing = rename_space_in_store(store(), "space_missing", "Other");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "space not found");

    auto entries = journal();
    // Two creates and the accepted rename; neither refused call left an entry.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].op_type, "space.rename");
    EXPECT_EQ(entries[2].payload,
              fmt::format(R"({{"fromName":"Work","name":"WORK","updatedAt":"{}"}})", recased->updated_at));
}

// The operations run while the table is being built, and the loop afterwards only looks at their
// stored results.
TEST_F(SpacesTest, SystemSpacesCanOnlyBeRestored) {
    struct Case {
        std::string operation;
        Result<Space> result;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"rename", rename_space_in_store(store(), "space_general", "Inbox"), "system space cannot be renamed"});
    cases.push_back({"archive", archive_space_in_store(store(), "space_general"), "system space cannot be archived"});
    cases.push_back({"type", update_space_type_in_store(store(), "space_general", "space_type_travel"),
                     "system space type cannot be changed"});
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.operation;
        EXPECT_EQ(c.result.error().message(), c.message);
    }
    // Has to be checked before the restore below, which succeeds and adds the first entry.
    EXPECT_EQ(count("op_log"), 0);
    auto restored = restore_space_in_store(store(), "space_general");
    ASSERT_TRUE(restored) << restored.error().joined();
    // Restoring writes status and stamps only, so the system flag survives.
    EXPECT_TRUE(restored->is_system);
    EXPECT_EQ(count("op_log"), 1);
}

TEST_F(SpacesTest, ArchiveAndRestoreRepeatWithNewEntries) {
    auto work = create("Work");
    auto archived = archive_space_in_store(store(), work.id);
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->status, SpaceStatus::Archived);
    EXPECT_EQ(archived->archived_at, archived->updated_at);
    auto twice = archive_space_in_store(store(), work.id);
    ASSERT_TRUE(twice);
    // Strictly later, so the second archive replaced the stamp and did not keep the first one.
    // This needs the clock to give different values to two calls in a row.
    EXPECT_GT(*twice->archived_at, *archived->archived_at);
    auto restored = restore_space_in_store(store(), work.id);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->status, SpaceStatus::Active);
    EXPECT_FALSE(restored->archived_at);
    // The space is active by now, and restoring it again must still succeed.
    ASSERT_TRUE(restore_space_in_store(store(), work.id));

    auto entries = journal();
    // One create, two archives and two restores, in that order. Entry 1 therefore carries the
    // first archived_at and entry 3 the stamp of the first restore.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].payload, fmt::format(R"({{"archivedAt":"{}"}})", *archived->archived_at));
    EXPECT_EQ(entries[2].op_type, "space.archive");
    EXPECT_EQ(entries[3].payload, fmt::format(R"({{"restoredAt":"{}"}})", restored->updated_at));
    EXPECT_EQ(entries[4].op_type, "space.restore");
}

TEST_F(SpacesTest, ChangingTheTypeNeedsAnActiveType) {
    auto work = create("Work");
    ASSERT_TRUE(archive_space_in_store(store(), work.id));  // an archived space can still move
    auto moved = update_space_type_in_store(store(), work.id, "space_type_travel");
    ASSERT_TRUE(moved) << moved.error().joined();
    EXPECT_EQ(moved->space_type_id, "space_type_travel");
    exec("update space_types set status = 'archived' where id = 'space_type_course'");
    // The space already has a valid type here, so the refusal comes from the target type alone.
    auto archived_type = update_space_type_in_store(store(), work.id, "space_type_course");
    ASSERT_FALSE(archived_type);
    EXPECT_EQ(archived_type.error().message(), "space type is archived");
    auto missing_type = update_space_type_in_store(store(), work.id, "space_type_missing");
    ASSERT_FALSE(missing_type);
    EXPECT_EQ(missing_type.error().message(), "space type not found");

    auto entries = journal();
    // The create, the archive and the accepted move; the two refused moves are absent.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].op_type, "space.update_type");
    // Holds both the old and the new type, so the entry can be understood without the ones before
    // it.
    EXPECT_EQ(entries[2].payload, fmt::format(R"({{"fromSpaceTypeId":"space_type_other",)"
                                              R"("spaceTypeId":"space_type_travel","updatedAt":"{}"}})",
                                              moved->updated_at));
}

TEST_F(SpacesTest, ListingPutsSystemSpacesFirstAndHidesArchivedOnes) {
    auto zed = create("zed");
    create("Alpha");
    ASSERT_TRUE(archive_space_in_store(store(), zed.id));
    // Returns the names in list order, so one comparison checks both which spaces are listed and
    // how they are sorted.
    auto names = [&](bool include_archived) {
        auto spaces = list_spaces_in_store(store(), include_archived);
        EXPECT_TRUE(spaces);
        std::vector<std::string> out;
        for (const auto& space : *spaces) out.push_back(space.name);
        return out;
    };
    // "General" precedes "Alpha" although it sorts after it by name, which shows that system
    // spaces are placed first.
    EXPECT_EQ(names(false), (std::vector<std::string>{"General", "Alpha"}));
    EXPECT_EQ(names(true), (std::vector<std::string>{"General", "Alpha", "zed"}));
}

TEST_F(SpacesTest, AFailingJournalLeavesTheSpaceUnchanged) {
    auto work = create("Work");
    // Taken after "Work" exists and before the journal breaks, so it is the state that each failed
    // call must leave behind.
    const auto before = probe().rows("select * from spaces order by id");
    break_journal();
    std::vector<Result<Space>> results;
    results.push_back(create_space_in_store(store(), "Home", "space_type_other"));
    results.push_back(rename_space_in_store(store(), work.id, "Job"));
    results.push_back(archive_space_in_store(store(), work.id));
    // "Work" is active, but restoring it would still change updated_at, so a missing rollback
    // would show here too.
    results.push_back(restore_space_in_store(store(), work.id));
    results.push_back(update_space_type_in_store(store(), work.id, "space_type_travel"));
    for (const auto& result : results) {
        ASSERT_FALSE(result);
        // The dot ends the prefix after "space", so entries for space types, which begin with
        // "space_type.", would not match.
        EXPECT_TRUE(result.error().message().starts_with("insert op space.")) << result.error().joined();
    }
    // One comparison covers all five calls: a leftover "Home" row or any changed column of "Work"
    // would make it fail.
    EXPECT_EQ(probe().rows("select * from spaces order by id"), before);
}

}  // namespace
}  // namespace marlinde
