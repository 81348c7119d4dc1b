// Space commands: types, list, create, rename, archive and restore.
#include "cli_run.hpp"

namespace marlinde::cli_test {
namespace {

// Sends `space` commands to the one database that with_db names, so what a command changes is
// there for the next one in the same test. Successful commands are read back through json, and
// refused ones are compared with their whole error text through fails. Where no command is used to
// set up a state, SqlProbe writes the rows directly. journal_ops then shows what was recorded: one
// entry for each successful change, none for a listing or a refusal.
class CliSpaceCommandsTest : public CliTest {};

TEST_F(CliSpaceCommandsTest, TypesListsActiveTypesOnly) {
    auto types = json(with_db({"space", "types"}));
    ASSERT_EQ(types.size(), 7u);
    std::vector<std::string> keys;
    // Keys are gathered in output order, so the comparison fixes the order of the fields as well
    // as their names.
    for (const auto& [key, value] : types.at(0).items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "sortOrder", "status", "isSystem", "createdAt", "updatedAt",
                                              "archivedAt"}));
    for (const auto& type : types) EXPECT_TRUE(type.at("isSystem").get<bool>());
    // The command above has already created the database and its tables, which this insert needs.
    // One row is active and one archived, so the listing must grow from 7 to 8 and not to 9.
    testing::SqlProbe(fs::path(db()))
        .exec(
            "insert into space_types (id, name, sort_order, status, is_system, created_at, updated_at, archived_at) "
            "values "
            "('space_type_mine', 'Mine', 5, 'active', 0, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', "
            "null), "
            "('space_type_old', 'Old', 6, 'archived', 0, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00', "
            "'2024-01-02T00:00:00+00:00')");
    auto listed = json(with_db({"space", "types"}));
    ASSERT_EQ(listed.size(), 8u);
    // The new type is listed ahead of the built-in ones, so rows are not simply in the order they
    // were added.
    EXPECT_EQ(listed.at(0).at("id"), "space_type_mine");
    for (const auto& type : listed) EXPECT_NE(type.at("id"), "space_type_old");
}

TEST_F(CliSpaceCommandsTest, CreateRenameArchiveRestore) {
    // The separate words become one name joined by a space, and without --space-type the space
    // gets space_type_other.
    auto deep = json(with_db({"space", "create", "Deep", "Work"}));
    EXPECT_EQ(deep.at("name"), "Deep Work");
    EXPECT_EQ(deep.at("spaceTypeId"), "space_type_other");
    EXPECT_EQ(deep.at("status"), "active");
    std::vector<std::string> keys;
    for (const auto& [key, value] : deep.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "spaceTypeId", "status", "isSystem", "createdAt",
                                              "updatedAt", "archivedAt"}));
    auto trip = json(with_db({"space", "create", "--space-type", "space_type_travel", "Trip"}));
    EXPECT_EQ(trip.at("spaceTypeId"), "space_type_travel");

    // The id stays the same through rename, archive and restore, so it is taken once and used for
    // all of them.
    std::string id = deep.at("id");
    EXPECT_EQ(json(with_db({"space", "rename", id, "Shallow"})).at("name"), "Shallow");
    auto archived = json(with_db({"space", "archive", id}));
    EXPECT_EQ(archived.at("status"), "archived");
    EXPECT_TRUE(archived.at("archivedAt").is_string());
    // With "Shallow" archived, "Trip" and the built-in space remain, which makes 2;
    // --include-archived brings it back to 3.
    EXPECT_EQ(json(with_db({"space", "list"})).size(), 2u);
    EXPECT_EQ(json(with_db({"space", "list", "--include-archived"})).size(), 3u);
    auto restored = json(with_db({"space", "restore", id}));
    EXPECT_EQ(restored.at("status"), "active");
    // Restoring clears the archive time as well as the status.
    EXPECT_TRUE(restored.at("archivedAt").is_null());
    EXPECT_EQ(journal_ops(), (std::vector<std::string>{"space.create", "space.create", "space.rename", "space.archive",
                                                       "space.restore"}));
}

TEST_F(CliSpaceCommandsTest, Refusals) {
    // Gives the "TAKEN" case a name to clash with: names are compared without regard to case.
    json(with_db({"space", "create", "Taken"}));
    struct Case {
        std::vector<std::string> args;
        std::string report;
    };
    // Renaming space_general without a name reports the missing name, so that check comes before
    // the one for system spaces. Blank words joined together still count as no name. A space type
    // is given by its id, such as space_type_travel, and "Travel" is not found.
    const std::vector<Case> cases{
        {{"space", "create", " ", "\t"}, "Error: space name is required\n"},
        {{"space", "create"}, "Error: space name is required\n"},
        {{"space", "create", "--space-type", "Travel", "Trip"}, "Error: space type not found\n"},
        {{"space", "create", "TAKEN"}, "Error: space name already exists\n"},
        {{"space", "rename", "space_general", "Other"}, "Error: system space cannot be renamed\n"},
        {{"space", "rename", "space_general"}, "Error: space name is required\n"},
        {{"space", "archive", "space_general"}, "Error: system space cannot be archived\n"},
        {{"space", "archive", "space_missing"}, "Error: space not found\n"},
        {{"space", "restore", "space_missing"}, "Error: space not found\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(fails(with_db(c.args)), c.report) << ::testing::PrintToString(c.args);
    // The cases share one database, so this single entry, from the set-up, shows that no refusal
    // was recorded.
    EXPECT_EQ(journal_ops(), std::vector<std::string>{"space.create"});
}

}  // namespace
}  // namespace marlinde::cli_test
