/*
 * Lays out on disk the folders, the intent file and the sync_state row that an interrupted backup
 * import can leave, reopens the store, and checks what the open made of them. The store is closed
 * before each arrangement and opened after it, because the recovery runs as part of the open. One
 * test goes through states that the recovery can settle, the other through intent files that it
 * has to refuse. All cases of a test share one profile, so each case first clears away what the
 * former one left.
 */
#include "core/store_facade/backup/import_recovery.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/store_facade/backup/import_intent.hpp"
#include "core/testing/asset_test_support.hpp"
#include "core/testing/log_capture.hpp"

namespace marlinde {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// What a crash can leave of an import's swap, as the next open finds it. The
// file names are no attachment names of ours, so the clean-ups after the
// open leave them be and only the swap moves them.
class ImportRecoveryTest : public testing::AssetStoreTest {
protected:
    // The intent reader takes only the plain name of an import's staging directory; with a name of
    // another form the recovery would fail before moving a file.
    static constexpr std::string_view kStaging = ".marlinde-import-99999999-Ab3xY9";

    fs::path live() const { return at("assets/items"); }
    fs::path staging() const { return at(std::string(kStaging)); }
    fs::path staged() const { return staging() / "assets" / "items"; }
    fs::path parked() const { return staging() / "previous-assets-items"; }

    // The bytes are the file's own name, so live_files() can check a file without knowing which
    // folder it came from. All three trees use "item_1", so a merge meets that folder on both
    // sides and has to go down into it instead of moving it whole.
    static void put(const fs::path& folder, const std::string& name) {
        testing::write_file(folder / "item_1" / name, testing::bytes_of(name));
    }
    // The files below "assets/items", each with whether its bytes are whole.
    std::map<std::string, bool> live_files() const {
        // Keyed by the bare file name, whatever the item folder. A missing live folder gives an
        // empty map, which matches no expected result here.
        std::map<std::string, bool> files;
        if (!fs::exists(live())) return files;
        for (const auto& entry : fs::recursive_directory_iterator(live()))
            if (entry.is_regular_file())
                files[entry.path().filename().string()] =
                    testing::read_file(entry.path()) == testing::bytes_of(entry.path().filename().string());
        return files;
    }
};

TEST_F(ImportRecoveryTest, TheNextOpenFinishesOrUndoesTheSwapAsTheDatabaseSays) {
    // Only Ours equals the intent's id and rolls the swap forward. None and Another both roll it
    // back: an id that some other import left says nothing about this one.
    enum class Id { Ours, None, Another };
    struct Case {
        const char* label;
        Id id;  // what the database holds under the intent's key
        std::vector<std::string> live, staged, parked;
        std::map<std::string, bool> expected;
    };
    // In the third case "fresh" moves from the live "item_1" into the staged one, the rest of the
    // live folder is put aside in the staging directory, and the staged folder becomes the live
    // one: "new" and "fresh" remain, and "old" goes with the staging directory. Not committed,
    // with the same folders, "old" is merged back beside "fresh", and "new" goes with the staging
    // directory.
    const std::vector<Case> cases = {
        {"committed, nothing moved yet", Id::Ours, {"old"}, {"new"}, {}, {{"new", true}}},
        {"committed, previous parked", Id::Ours, {}, {"new"}, {"old"}, {{"new", true}}},
        // A capture by a handle that was open during the import.
        {"committed, the folder made again after the crash",
         Id::Ours,
         {"fresh"},
         {"new"},
         {"old"},
         {{"new", true}, {"fresh", true}}},
        {"committed, swap done", Id::Ours, {"new"}, {}, {"old"}, {{"new", true}}},
        {"not committed, previous parked", Id::None, {}, {"new"}, {"old"}, {{"old", true}}},
        {"not committed, the folder made again after the crash",
         Id::None,
         {"fresh"},
         {"new"},
         {"old"},
         {{"old", true}, {"fresh", true}}},
        {"another import's id", Id::Another, {}, {"new"}, {"old"}, {{"old", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        store_.reset();
        fs::remove_all(at("assets"));
        fs::remove_all(staging());
        for (const auto& name : c.live) put(live(), name);
        for (const auto& name : c.staged) put(staged(), name);
        for (const auto& name : c.parked) put(parked(), name);
        ASSERT_TRUE(write_import_intent(db_path_, {"intent-1", std::string(kStaging)}));
        // Cleared for each case, so that None finds no id and the insert below adds the only row.
        probe().exec("delete from sync_state where key = 'backup_import_intent'");
        if (c.id != Id::None)
            probe().exec(fmt::format("insert into sync_state (key, value) values ('backup_import_intent', '{}')",
                                     c.id == Id::Ours ? "intent-1" : "intent-0"));

        // Capturing starts before the reopen, since the messages checked below are logged during
        // it.
        LogCapture logs;
        store_.emplace(reopen());
        EXPECT_EQ(live_files(), c.expected);
        // Goes in both directions, along with whichever set of files was not wanted.
        EXPECT_FALSE(fs::exists(staging()));
        EXPECT_FALSE(fs::exists(import_intent_path(db_path_)));
        // Holds for Another too: the recovery clears whatever id it found, not just a matching
        // one.
        EXPECT_EQ(probe().integer("select count(*) from sync_state where key = 'backup_import_intent'"), 0);
        for (const auto& line : logs.at(LogLevel::Warn)) ADD_FAILURE() << line.message;  // none
        // Each match adds one. Exactly one message of the expected direction may come from an
        // open, so both a silent recovery and a repeated one fail here.
        std::size_t settled = 0;
        for (const auto& line : logs.at(LogLevel::Info))
            settled += line.message.starts_with(c.id == Id::Ours ? "interrupted backup import finished"
                                                                 : "interrupted backup import undone");
        EXPECT_EQ(settled, 1u);
    }
}

// An intent file that this program did not write names nothing it may move:
// the open leaves every folder (and the file) as it is and says why.
TEST_F(ImportRecoveryTest, AForeignIntentFileTouchesNothing) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "staged=../elsewhere"},
        {"staging outside the data folder",
         R"({"id":"x","staged":"../elsewhere/assets/items","parked":"../elsewhere/previous-assets-items"})"},
        {"staging of another program",
         R"({"id":"x","staged":"tmp/assets/items","parked":"tmp/previous-assets-items"})"},
        {"parked apart from staged",
         R"({"id":"x","staged":".marlinde-import-1-Ab3xY9/assets/items","parked":"../previous-assets-items"})"},
        {"no id",
         R"({"staged":".marlinde-import-1-Ab3xY9/assets/items","parked":".marlinde-import-1-Ab3xY9/previous-assets-items"})"},
    };
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        store_.reset();
        fs::remove_all(at("assets"));
        // A file of the profile that has to stay where it is, as the recovery returns on the read
        // error before it looks at a folder.
        put(live(), "old");
        testing::write_file(import_intent_path(db_path_), testing::bytes_of(text));

        LogCapture logs;
        store_.emplace(reopen());
        EXPECT_EQ(live_files(), (std::map<std::string, bool>{{"old", true}}));
        // Kept byte for byte: the intent is removed only as the last step of a recovery that
        // worked. The next case overwrites it.
        EXPECT_EQ(testing::read_file(import_intent_path(db_path_)), testing::bytes_of(text));
        auto warnings = logs.at(LogLevel::Warn);
        // An assertion, since warnings[0] is read next.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(
            warnings[0].message.starts_with("interrupted backup import could not be settled: read backup "
                                            "import intent "))
            << warnings[0].message;
    }
    // A refused intent file stays, so the last case's one has to be removed by hand.
    fs::remove(import_intent_path(db_path_));
}

}  // namespace
}  // namespace marlinde
