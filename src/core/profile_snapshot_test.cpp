/*
 * Tests snapshot_profile on real SQLite files in a temporary directory, where a one-row marker
 * table tells whose data a database holds. A typical test makes one or two profiles, takes a
 * snapshot, then reads the destination's marker and lists the files beside it. The listing catches
 * a leftover temporary copy or sidecar that the marker alone would not show. Refusals are checked
 * by their message, which also tells the step that stopped the copy.
 */
#include "core/profile_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde {
namespace {

namespace fs = std::filesystem;

class ProfileSnapshotTest : public ::testing::Test {
protected:
    // The layout is fixed to Linux, so the expected paths are the same on whichever host runs the
    // tests.
    fs::path database(const std::string& profile) const {
        return profile_database_path(dir_.path(), RuntimeProfile{profile}, Platform::Linux);
    }

    // A store-made database (WAL, full schema) holding one marker row.
    void make_profile(const std::string& profile, const std::string& marker) {
        auto store = open_local_store_at(database(profile));
        // A failed ASSERT leaves this helper but not the calling test, which goes on without the
        // marker.
        ASSERT_TRUE(store) << store.error().joined();
        testing::SqlProbe(database(profile))
            .exec("create table marker(v text); insert into marker values ('" + marker + "')");
    }

    std::string marker_of(const std::string& profile) {
        return testing::SqlProbe(database(profile)).text("select v from marker");
    }

    Result<ProfileSnapshotResult> snapshot(const std::string& from, const std::string& to, bool force = false) {
        return snapshot_profile({dir_.path(), RuntimeProfile{from}, RuntimeProfile{to}, force}, Platform::Linux);
    }

    // Every file left beside the destination database.
    std::vector<std::string> files_beside(const std::string& profile) {
        std::vector<std::string> names;
        std::error_code ignored;
        // With the error code passed, a missing directory gives an empty list instead of an
        // exception.
        for (const auto& entry : fs::directory_iterator(database(profile).parent_path(), ignored))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted before being compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

    testing::TempDir dir_;
};

TEST_F(ProfileSnapshotTest, CopiesIntoANewProfileDirectory) {
    make_profile("stable", "from stable");
    auto result = snapshot("stable", "beta");
    ASSERT_TRUE(result) << result.error().joined();
    // Spelled out instead of calling database(), so a change in the path layout shows up here.
    EXPECT_EQ(result->source_path, dir_.path() / ".local/share/marlinde/marlinde.sqlite");
    EXPECT_EQ(result->destination_path, dir_.path() / ".local/share/marlinde/profiles/beta/marlinde.sqlite");
    EXPECT_EQ(marker_of("beta"), "from stable");
    EXPECT_EQ(files_beside("beta"), std::vector<std::string>{"marlinde.sqlite"});
}

TEST_F(ProfileSnapshotTest, CopyIncludesWritesStillInTheSourceWal) {
    make_profile("stable", "old");
    auto live = open_local_store_at(database("stable"));
    ASSERT_TRUE(live);
    testing::SqlProbe writer(database("stable"));
    // With automatic checkpoints off, the update stays in the -wal file. The store and the writer
    // both stay open through the snapshot, because SQLite checkpoints and deletes the -wal when
    // the last connection closes.
    writer.exec("pragma wal_autocheckpoint = 0; update marker set v = 'in wal'");
    ASSERT_TRUE(fs::exists(database("stable").string() + "-wal"));
    ASSERT_TRUE(snapshot("stable", "beta"));
    EXPECT_EQ(marker_of("beta"), "in wal");
}

TEST_F(ProfileSnapshotTest, RefusalsComeBeforeAnyFileIsTouched) {
    // Neither profile exists yet, so this also shows that the names are compared before the source
    // is looked up.
    auto same = snapshot("beta", "beta");
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error(), Error("source and destination profiles must be different"));

    auto missing = snapshot("stable", "beta");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error("source profile database does not exist: " + database("stable").string()));
    // The destination's parent folders are created after the source check, so a missing source
    // leaves the directory empty.
    EXPECT_TRUE(fs::is_empty(dir_.path()));

    make_profile("stable", "a");
    make_profile("beta", "b");
    auto taken = snapshot("stable", "beta");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), Error("destination profile database already exists: " + database("beta").string()));
    EXPECT_EQ(marker_of("beta"), "b");
}

TEST_F(ProfileSnapshotTest, ForceReplacesTheDatabaseAndItsSidecars) {
    make_profile("stable", "new");
    make_profile("beta", "old");
    for (const char* suffix : {"-wal", "-shm", "-journal"}) write_file(database("beta").string() + suffix, "stale");
    auto result = snapshot("stable", "beta", true);
    ASSERT_TRUE(result) << result.error().joined();
    // Listed before marker_of opens the database, since a connection of its own can add or remove
    // sidecars.
    EXPECT_EQ(files_beside("beta"), std::vector<std::string>{"marlinde.sqlite"});
    EXPECT_EQ(marker_of("beta"), "new");
}

TEST_F(ProfileSnapshotTest, FailedCopyLeavesTheDestinationAsItWas) {
    make_profile("beta", "kept");
    fs::create_directories(database("stable").parent_path());
    // The file exists but has no SQLite header. SQLite reads it lazily, so opening succeeds and
    // the copy step fails, hence the "snapshot" message and not "open".
    write_file(database("stable"), std::string(4096, 'x'));
    auto result = snapshot("stable", "beta", true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "snapshot stable to beta");
    EXPECT_TRUE(result.error().has_cause());
    EXPECT_EQ(marker_of("beta"), "kept");
    EXPECT_EQ(files_beside("beta"), std::vector<std::string>{"marlinde.sqlite"});

    auto fresh = snapshot("stable", "dev");
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error().message(), "snapshot stable to dev");
    // The dev folder was already created by then; the list is empty because the temporary copy was
    // removed again.
    EXPECT_TRUE(files_beside("dev").empty());
}

TEST_F(ProfileSnapshotTest, DestinationThatIsADirectoryIsNotReplaced) {
    make_profile("stable", "a");
    // A directory passes the existence check under force and skips the exclusive lock, which is
    // taken for regular files. The rename is what fails, since a file cannot replace a directory.
    fs::create_directories(database("beta") / "inside");
    auto result = snapshot("stable", "beta", true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "replace " + database("beta").string());
    EXPECT_TRUE(fs::is_directory(database("beta") / "inside"));
}

// --force never replaces a database that is still in use, nor the source
// itself reached through a linked profile folder; both leave everything as it was.
TEST_F(ProfileSnapshotTest, ForceRefusesADestinationInUseOrTheSourceItself) {
    make_profile("stable", "from stable");
    make_profile("beta", "old beta");
    {
        auto store = open_local_store_at(database("beta"));  // another program's open store
        ASSERT_TRUE(store);
        // An open connection to a WAL database holds a shared lock, so the snapshot's exclusive
        // lock is refused although the store is idle.
        auto refused = snapshot("stable", "beta", true);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "destination profile database is in use: " + database("beta").string());
        EXPECT_EQ(marker_of("beta"), "old beta");
    }
    // The same call succeeds once the store is closed, so the refusal left no lock behind.
    EXPECT_TRUE(snapshot("stable", "beta", true));
    EXPECT_EQ(marker_of("beta"), "from stable");

    fs::create_directories(database("alias").parent_path().parent_path());
    // profiles/alias now links to stable's own folder, so two different names reach one file. The
    // name check passes, and the comparison of device and inode refuses it.
    fs::create_directory_symlink(database("stable").parent_path(), database("alias").parent_path());
    auto aliased = snapshot("stable", "alias", true);
    ASSERT_FALSE(aliased);
    EXPECT_EQ(aliased.error().message(),
              "destination profile database is the source database: " + database("alias").string());
    EXPECT_EQ(marker_of("stable"), "from stable");
}

}  // namespace
}  // namespace marlinde
