// The QA runs end to end: guards, limits, and their exact summaries.
#include "cli_run.hpp"

namespace marlinde::cli_test {
namespace {

// Runs `qa local-smoke` and `qa local-stress`, compares their JSON summaries, then reads the
// databases they leave through SqlProbe. qa_env holds both variables the guards ask for, and qa_db
// puts a file directly in tmp(), the folder the smoke run's location check names. A test that
// expects success therefore uses the two together, while the refusal test swaps one of them at a
// time. Exact counts are compared, so a change to the steps of a run changes the numbers here too.
class CliQaRunTest : public CliTest {
protected:
    const Env qa_env{{"MARLINDE_QA", "1"}, {"MARLINDE_PROFILE", "qa"}};
    std::string qa_db(const std::string& name) const { return (tmp() / name).string(); }
};

TEST_F(CliQaRunTest, SmokeSummaryAndWhatItLeaves) {
    std::string path = qa_db("smoke.sqlite");
    auto r = run({"qa", "local-smoke", "--db", path}, qa_env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The smoke summary lists its journal in order with repeats: five space entries and six item
    // entries make the pendingCount of 11. The stress summary lists each type once, sorted.
    EXPECT_EQ(r.out, R"({"db":")" + path +
                         R"(","itemsChecked":2,"ok":true,"opTypes":["space.create","space.create","space.rename",)"
                         R"("space.archive","space.restore","item.create","item.create","item.update_body",)"
                         R"("item.update_space","item.delete","item.restore"],"pendingCount":11,"spacesChecked":2,)"
                         R"("syncState":"signed_out"})"
                         "\n");

    testing::SqlProbe probe{fs::path(path)};
    // Built-in spaces are left out by is_system = 0. Both spaces end active, the archived one
    // having been restored.
    EXPECT_EQ(probe.rows("select name, status from spaces where is_system = 0 order by created_at"),
              (std::vector<std::vector<std::string>>{{"QA Smoke Renamed", "active"}, {"QA Smoke B", "active"}}));
    // Queue and status are separate columns: the question item is in the "questions" queue while
    // its status is "inbox". No row is left "deleted", so the delete in the journal was undone by
    // the restore.
    EXPECT_EQ(
        probe.rows("select i.body, i.queue_id, i.kind, i.status, s.name from items i join spaces s on s.id = "
                   "i.space_id order by i.created_at"),
        (std::vector<std::vector<std::string>>{{"QA inbox item updated", "inbox", "plain", "inbox", "QA Smoke B"},
                                               {"QA question item", "questions", "question", "inbox", "QA Smoke B"}}));

    // The first run left its database at this path, so the same command is now refused.
    EXPECT_EQ(fails({"qa", "local-smoke", "--db", path}, qa_env), "Error: QA smoke database must not already exist\n");
}

TEST_F(CliQaRunTest, GuardsAndLimitsRefuseBeforeAnythingIsCreated) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        std::string report;
    };
    std::string path = qa_db("new.sqlite");
    // Each of these two environments breaks one guard and satisfies the other, so the report shows
    // which guard spoke.
    const Env no_qa{{"MARLINDE_PROFILE", "qa"}};
    const Env stable{{"MARLINDE_QA", "1"}, {"MARLINDE_PROFILE", "stable"}};
    // The order of the checks shows where a case breaks two rules: 10 items without MARLINDE_QA
    // reports the variable, and 10 items with 0 spaces reports the items. The numbers 19, 50001
    // and 1001 each lie one step outside their limit. The location message names the resolved
    // folder, hence fs::canonical.
    const std::vector<Case> cases{
        {{"qa", "local-smoke", "--db", path}, no_qa, "Error: marlinde qa commands require MARLINDE_QA=1\n"},
        {{"qa", "local-stress", "--db", path, "--items", "10"},
         no_qa,
         "Error: marlinde qa commands require MARLINDE_QA=1\n"},
        {{"qa", "local-smoke", "--db", path},
         stable,
         "Error: marlinde qa commands require a non-stable MARLINDE_PROFILE\n"},
        {{"qa", "local-smoke", "--db", (work() / "db.sqlite").string()},
         qa_env,
         "Error: QA smoke database must live under " + fs::canonical(tmp()).string() + "\n"},
        {{"qa", "local-stress", "--db", (tmp() / "missing" / "db.sqlite").string()},
         qa_env,
         "Error: QA stress database parent must already exist\n"},
        {{"qa", "local-stress", "--db", path, "--items", "19"},
         qa_env,
         "Error: QA local-stress requires at least 20 items\n"},
        {{"qa", "local-stress", "--db", path, "--items", "10", "--spaces", "0"},
         qa_env,
         "Error: QA local-stress requires at least 20 items\n"},
        {{"qa", "local-stress", "--db", path, "--spaces", "0"},
         qa_env,
         "Error: QA local-stress requires at least one space\n"},
        {{"qa", "local-stress", "--db", path, "--items", "50001"},
         qa_env,
         "Error: QA local-stress items must be <= 50000\n"},
        {{"qa", "local-stress", "--db", path, "--spaces", "1001"},
         qa_env,
         "Error: QA local-stress spaces must be <= 1000\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(fails(c.args, c.env), c.report) << ::testing::PrintToString(c.args);
    // These are the two folders the refused paths point into, so a database or parent folder made
    // too early would show up here.
    EXPECT_TRUE(fs::is_empty(tmp()));
    EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(CliQaRunTest, StressSummaryOfTheSmallestRun) {
    std::string path = qa_db("stress.sqlite");
    auto r = run({"qa", "local-stress", "--db", path, "--items", "20", "--spaces", "1"}, qa_env);
    ASSERT_EQ(r.status, 0) << r.err;
    // The counts fit together: 15 in the inbox, 3 questions and 2 in the trash make the 20 items,
    // and both searches find the 18 outside the trash. spacesWithArchived is 2 for a spaceCount of
    // 1 because it also counts the built-in space.
    EXPECT_EQ(r.out, R"({"commandCounts":{"ftsSearch":18,"inbox":15,"likeSearch":18,"questions":3,)"
                     R"("spaceFilteredInbox":15,"spacesWithArchived":2,"starred":3,"trash":2},"db":")" +
                         path +
                         R"(","itemCount":20,"ok":true,"opTypes":["item.create","item.delete","item.restore",)"
                         R"("item.update_body","item.update_space","item.update_star","space.archive","space.create",)"
                         R"("space.rename","space.restore"],"pendingCount":34,"spaceCount":1,"syncState":"signed_out"})"
                         "\n");
    testing::SqlProbe probe{fs::path(path)};
    EXPECT_EQ(probe.text("select name from spaces where is_system = 0"), "QA Stress Renamed");
    // Item 0 has the long tail, trimmed of its last blank; it stays in the trash.
    auto first =
        probe.rows("select length(body), status, starred_at is not null from items order by created_at limit 1");
    // The text before the tail is 41 characters, so the expected length is 41 + 4 + 800 = 845. The
    // closing "1" says that the item keeps its star in the trash.
    EXPECT_EQ(first.at(0),
              (std::vector<std::string>{
                  std::to_string(std::string("QA stress needle item 0 searchable token ").size() + 4 + 800), "deleted",
                  "1"}));
}

TEST_F(CliQaRunTest, StressDefaultRunJournal) {
    std::string path = qa_db("default.sqlite");
    // Neither --items nor --spaces is given, so the 5000 items and 100 spaces below are the
    // defaults.
    auto summary = json({"qa", "local-stress", "--db", path}, qa_env);
    EXPECT_EQ(summary.at("pendingCount"), 6208);
    EXPECT_EQ(summary.at("itemCount"), 5000);
    EXPECT_EQ(summary.at("spaceCount"), 100);
    EXPECT_EQ(summary.at("commandCounts").at("trash"), 385);
    // The 100 spaces of the run and the built-in one.
    EXPECT_EQ(summary.at("commandCounts").at("spacesWithArchived"), 101);
}

}  // namespace
}  // namespace marlinde::cli_test
