// The backup commands through the real dispatcher, archives and fake dialogs.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "commands/application/backup_steps.hpp"
#include "commands/application/sync_run_slot.hpp"
#include "core/testing/log_capture.hpp"
#include "core/testing/scoped_env.hpp"
#include "desktop_commands/testing/command_harness.hpp"

namespace marlinde::desktop_commands {
namespace {

using nlohmann::json;
using testing::CommandHarness;

// Today's date in the local zone, as the proposed file name has it. The text takes 10 characters
// and a final zero, which fit in the 16.
std::string local_date_today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// TZ for the scope; the C library reads the zone again when it is set and
// when the previous one is back.
class TimeZone {
public:
    // The body runs after zone_ has set the variable, so tzset reads the new value.
    explicit TimeZone(const char* zone) : zone_("TZ", zone) { ::tzset(); }

private:
    struct ReadAgain {
        ~ReadAgain() { ::tzset(); }
    } read_again_;  // destroyed after zone_ has put the previous value back
    // Must stay declared after read_again_: members are destroyed in reverse order, and the other
    // way round tzset would read the test's zone once more and keep it.
    marlinde::testing::ScopedEnv zone_;
};

// Returns void because ASSERT_TRUE needs that. A failure leaves this helper only, and the calling
// test goes on.
void capture(CommandHarness& harness, const std::string& body) {
    ASSERT_TRUE(harness
                    .call("capture_item",
                          json{{"body", body}, {"queueId", nullptr}, {"spaceId", nullptr}, {"source", "test"}}.dump())
                    .ok);
}

// Counts the items of the inbox view, where the items of capture land because they name no queue.
std::size_t inbox_size(CommandHarness& harness) {
    return json::parse(harness.call("list_items", R"({"view":"inbox"})").text).size();
}

TEST(BackupDialogTest, TheSaveAndOpenDialogsOfferTheBackupFilter) {
    CommandHarness harness;
    harness.dialogs->queue_paths({"/home/a/out.zip"});
    EXPECT_EQ(harness.call("choose_backup_export_path"), CommandAnswer::success(R"("/home/a/out.zip")"));
    // The host "localhost" is accepted in a file URL, and %C3%A9 becomes the two UTF-8 bytes of
    // one letter.
    harness.dialogs->queue_paths({"file://localhost/home/a/in%C3%A9.zip"});
    EXPECT_EQ(harness.call("choose_backup_import_path"), CommandAnswer::success("\"/home/a/in\xC3\xA9.zip\""));

    auto shown = harness.dialogs->shown();
    // The dialogs are recorded in the order of the calls, so entry 0 is the export and entry 1 the
    // import.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].save);
    EXPECT_EQ(shown[0].proposed_name, "marlinde-backup-" + local_date_today() + ".marlinde.zip");
    EXPECT_FALSE(shown[1].save);
    EXPECT_FALSE(shown[1].multiple);
    for (const auto& dialog : shown) EXPECT_EQ(dialog.filters, (std::vector<FileFilter>{{"Marlinde backup", {"zip"}}}));
}

// Where the local date is not the UTC date, the proposed name follows the local one.
TEST(BackupDialogTest, TheProposedFileNameCarriesTheLocalDate) {
    using namespace std::chrono;
    struct Case {
        // A POSIX zone text counts the hours west of UTC, so EST5 is behind UTC and JST-9 is ahead
        // of it.
        const char* zone;
        sys_seconds at;
        const char* name;
    };
    // The first row is the plain case in which both dates agree. In the last, 15:00 UTC plus nine
    // hours is exactly midnight, so day, month and year all move on.
    const Case cases[] = {
        {"UTC0", sys_days{2026y / March / 9} + 12h, "marlinde-backup-2026-03-09.marlinde.zip"},
        // 02:00 UTC on the 10th is the evening of the 9th five hours west of UTC.
        {"EST5", sys_days{2026y / March / 10} + 2h, "marlinde-backup-2026-03-09.marlinde.zip"},
        // 20:00 UTC on the 9th is the early morning of the 10th nine hours east.
        {"JST-9", sys_days{2026y / March / 9} + 20h, "marlinde-backup-2026-03-10.marlinde.zip"},
        {"JST-9", sys_days{2026y / December / 31} + 15h, "marlinde-backup-2027-01-01.marlinde.zip"},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so the previous zone is back before the next row sets
        // its own.
        TimeZone zone(c.zone);
        EXPECT_EQ(application::default_backup_file_name(c.at), c.name) << c.zone;
    }
}

TEST(BackupDialogTest, CancelGoneAndForeignEntries) {
    CommandHarness harness;
    // A cancel is answered with null, while a dialog that vanishes is a failure whose label tells
    // the save dialog from the open dialog.
    harness.dialogs->queue_cancel();
    EXPECT_EQ(harness.call("choose_backup_import_path"), CommandAnswer::success("null"));
    harness.dialogs->queue_gone();
    EXPECT_EQ(harness.call("choose_backup_export_path"),
              CommandAnswer::failure("receive backup save dialog: receiving on a closed channel"));
    harness.dialogs->queue_gone();
    EXPECT_EQ(harness.call("choose_backup_import_path"),
              CommandAnswer::failure("receive backup open dialog: receiving on a closed channel"));
    // The dialog did answer here, but with something that is no local file, so the failure comes
    // from resolving the choice.
    harness.dialogs->queue_paths({"https://example.test/a.zip"});
    auto foreign = harness.call("choose_backup_import_path");
    EXPECT_TRUE(foreign.text.starts_with("resolve selected backup path: ")) << foreign.text;
    EXPECT_FALSE(foreign.ok);
}

TEST(BackupCommandsTest, ExportInspectAndImportReplaceTheDataAndAnnounceIt) {
    CommandHarness harness;
    capture(harness, "kept");
    // The ".." is there on purpose: if the path were normalised on the way, the answer would no
    // longer equal the text passed in.
    auto archive = harness.directory() / "backups" / ".." / "backup.marlinde.zip";
    auto exported = harness.call("export_backup", json{{"outputPath", archive.string()}}.dump());
    ASSERT_TRUE(exported.ok) << exported.text;
    EXPECT_EQ(json::parse(exported.text)["outputPath"], archive.string()) << "as passed, not normalised";
    EXPECT_EQ(json::parse(exported.text)["summary"]["itemCount"], 1);

    auto inspected = harness.call("inspect_backup", json{{"inputPath", archive.string()}}.dump());
    ASSERT_TRUE(inspected.ok) << inspected.text;
    // Inspecting reads the summary back from the archive, and it must equal the one that export
    // reported.
    EXPECT_EQ(json::parse(inspected.text), json::parse(exported.text)["summary"]);

    // Captured after the export, so the archive lacks it. The inbox has 2 items now and must have
    // 1 once the import has replaced the data.
    capture(harness, "dropped by the import");
    // Captures emit events as well, so the later checks count from this number on.
    std::size_t events_before = harness.web_views->events().size();
    EXPECT_EQ(harness.call("import_backup", json{{"inputPath", archive.string()}, {"confirmReplace", false}}.dump()),
              CommandAnswer::failure("backup import requires --confirm-replace"));
    // A refused import must not leave a sync run recorded as under way; the same is checked after
    // the successful one.
    EXPECT_FALSE(application::current_sync_run_status(*harness.state->sync_run_state));
    EXPECT_EQ(inbox_size(harness), 2u);
    EXPECT_EQ(harness.web_views->events().size(), events_before);

    auto imported =
        harness.call("import_backup", json{{"inputPath", archive.string()}, {"confirmReplace", true}}.dump());
    ASSERT_TRUE(imported.ok) << imported.text;
    EXPECT_EQ(json::parse(imported.text)["inputPath"], archive.string());
    EXPECT_EQ(inbox_size(harness), 1u);
    EXPECT_FALSE(application::current_sync_run_status(*harness.state->sync_run_state));

    auto events = harness.web_views->events();
    // Exactly two new events, found at the old count and the one after it, which also fixes their
    // order.
    ASSERT_EQ(events.size(), events_before + 2);
    EXPECT_EQ(events[events_before].name, "marlinde://items-changed");
    EXPECT_EQ(events[events_before].payload, imported.text);
    EXPECT_EQ(events[events_before + 1].name, "marlinde://sync-status-changed");
    EXPECT_EQ(json::parse(events[events_before + 1].payload)["state"], "signed_out");
}

TEST(BackupCommandsTest, InspectNeedsNoStoreAndRefusesWhatIsNoArchive) {
    CommandHarness harness;
    auto missing =
        harness.call("inspect_backup", json{{"inputPath", (harness.directory() / "none.zip").string()}}.dump());
    EXPECT_FALSE(missing.ok);
    // From here on the app has no store, no ports and no settings. The answer must equal the one
    // from the full app, so the failure is about the file and not about the store.
    harness.app = std::make_shared<AppHandle>(ManagedState{nullptr}, DesktopPorts{}, DesktopSettings{});
    EXPECT_EQ(harness.call("inspect_backup", json{{"inputPath", (harness.directory() / "none.zip").string()}}.dump()),
              missing);
}

// The page gets the outermost message; the log keeps the reason below it.
TEST(BackupCommandsTest, FailuresAnswerTheMessageAndLogItsCauses) {
    CommandHarness harness;
    auto not_zip = harness.directory() / "not.zip";
    std::ofstream(not_zip) << "not a zip archive at all";
    // Created after the file is written and before the calls, so it holds what the two commands
    // log.
    marlinde::testing::LogCapture logs;
    EXPECT_EQ(harness.call("inspect_backup", json{{"inputPath", not_zip.string()}}.dump()),
              CommandAnswer::failure("open backup zip"));
    EXPECT_EQ(harness.call("import_backup", json{{"inputPath", not_zip.string()}, {"confirmReplace", true}}.dump()),
              CommandAnswer::failure("open backup zip"));
    auto warnings = logs.at(LogLevel::Warn);
    // One warning for each failed call, in the order of the calls: inspect first, then import.
    ASSERT_EQ(warnings.size(), 2u);
    for (const auto& [warning, what] : {std::pair{warnings[0], "backup inspect"}, {warnings[1], "backup import"}}) {
        EXPECT_EQ(warning.target, "marlinde_desktop::backup");
        // The log line joins the whole chain of causes with colons, while the page saw its first
        // part, "open backup zip", alone.
        EXPECT_EQ(
            warning.message,
            std::string(what) + " failed: open backup zip: not a zip archive: end of central directory not found");
    }
}

}  // namespace
}  // namespace marlinde::desktop_commands
