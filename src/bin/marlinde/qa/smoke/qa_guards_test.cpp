/*
 * Runs the QA guards against a small directory tree built afresh for each test, with TMPDIR
 * pointing into it. Two tests walk tables of cases, one for the environment variables and one for
 * the database path, and compare complete error values. A third makes the temporary directory
 * itself unusable. An empty expected message means the guards must let the case through.
 */
#include "bin/marlinde/qa/smoke/qa_guards.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "core/testing/scoped_env.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::cli {
namespace {

namespace fs = std::filesystem;

using marlinde::testing::ScopedEnv;

// <root>/tmp is the temporary directory; <root>/tmpx sits beside it.
class QaGuardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_.path() / "tmp" / "dir");
        fs::create_directories(root_.path() / "tmpx");
        std::ofstream(root_.path() / "tmp" / "file.sqlite") << "x";
        // The target "nowhere" is never created, so a check that followed links would take this
        // name for free.
        fs::create_symlink(root_.path() / "tmp" / "nowhere", root_.path() / "tmp" / "dangling.sqlite");
        // The two links cover both directions: "to-tmp" lies outside the temporary directory and
        // leads in, "out" lies inside and leads to its sibling.
        fs::create_directory_symlink(root_.path() / "tmp", root_.path() / "to-tmp");
        fs::create_directory_symlink(root_.path() / "tmpx", root_.path() / "tmp" / "out");
        // Set last, once the directory it names exists.
        tmpdir_.emplace("TMPDIR", (root_.path() / "tmp").string());
    }

    // The guard prints the resolved directory, so the expected text must be resolved too, in case
    // the path to the test root itself contains a link.
    std::string temp() const { return fs::canonical(root_.path() / "tmp").string(); }
    fs::path at(const std::string& relative) const { return root_.path() / relative; }

    testing::TempDir root_;
    // Optional because its value depends on root_ and is set in SetUp. Declared after root_, it is
    // destroyed first, while the directory is still there.
    std::optional<ScopedEnv> tmpdir_;
};

TEST_F(QaGuardsTest, EnvironmentGuardsInOrder) {
    struct Case {
        std::optional<std::string> qa;
        std::optional<std::string> profile;
        std::string message;  // empty: passes
    };
    const std::string need_qa = "marlinde qa commands require MARLINDE_QA=1";
    const std::string need_profile = "marlinde qa commands require MARLINDE_PROFILE";
    const std::string non_stable = "marlinde qa commands require a non-stable MARLINDE_PROFILE";
    // Rows with several problems show the order: with both variables unset, the message is about
    // MARLINDE_QA. The byte "\xff" is not valid UTF-8 and must be treated like an unset variable,
    // while blanks around "1" are not forgiven.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, need_qa},
        {" 1", "qa", need_qa},
        {"1 ", "qa", need_qa},
        {"true", "qa", need_qa},
        {"\xff", "qa", need_qa},
        {"1", std::nullopt, need_profile},
        {"1", "\xff", need_profile},
        {"1", "", non_stable},
        {"1", " \t", non_stable},
        {"1", "stable", non_stable},
        {"1", "Stable", ""},
        {"1", " stable", ""},
        {"1", "qa", ""},
    };
    for (const auto& c : cases) {
        ScopedEnv qa("MARLINDE_QA", c.qa);
        ScopedEnv profile("MARLINDE_PROFILE", c.profile);
        // The path is a good one in each row, so a failure can come from the environment alone.
        auto result = check_qa_environment(at("tmp/new.sqlite"), QaRunKind::Smoke);
        std::string label = c.qa.value_or("<unset>") + " / " + c.profile.value_or("<unset>");
        if (c.message.empty()) {
            EXPECT_TRUE(result) << label << ": " << result.error().joined();
        } else {
            ASSERT_FALSE(result) << label;
            // Reached only when there is an error to read, because ASSERT_FALSE leaves the test
            // otherwise.
            EXPECT_EQ(result.error(), Error(c.message)) << label;
        }
    }
    // The first guard wins even when the path would fail too.
    ScopedEnv qa("MARLINDE_QA", std::nullopt);
    // This file exists, so the path guard would give a different message if it ran first.
    EXPECT_EQ(check_qa_environment(at("tmp/file.sqlite"), QaRunKind::Smoke).error(), Error(need_qa));
}

TEST_F(QaGuardsTest, PathGuardsWithBothWordings) {
    ScopedEnv qa("MARLINDE_QA", "1");
    ScopedEnv profile("MARLINDE_PROFILE", "qa");
    struct Case {
        fs::path db;
        QaRunKind kind;
        std::string message;  // empty: passes
    };
    // "tmpx" begins with the same text as "tmp" and catches a comparison by characters. "to-tmp"
    // must pass, while "out" and "tmp/../tmpx" must fail, which holds only if links and ".." are
    // resolved before comparing. The bare "new.sqlite" has an empty parent path and gets the
    // message of a missing parent.
    const std::vector<Case> cases{
        {at("tmp/new.sqlite"), QaRunKind::Smoke, ""},
        {at("tmp/dir/new.sqlite"), QaRunKind::Stress, ""},
        {at("to-tmp/new.sqlite"), QaRunKind::Smoke, ""},
        {at("tmp/file.sqlite"), QaRunKind::Smoke, "QA smoke database must not already exist"},
        {at("tmp/file.sqlite"), QaRunKind::Stress, "QA stress database must not already exist"},
        {at("tmp/dir"), QaRunKind::Smoke, "QA smoke database must not already exist"},
        {at("tmp/dangling.sqlite"), QaRunKind::Smoke, "QA smoke database must not already exist"},
        {at("tmp/missing/new.sqlite"), QaRunKind::Smoke, "QA smoke database parent must already exist"},
        {at("tmp/missing/new.sqlite"), QaRunKind::Stress, "QA stress database parent must already exist"},
        {"new.sqlite", QaRunKind::Smoke, "QA smoke database parent must already exist"},
        {at("tmpx/new.sqlite"), QaRunKind::Smoke, "QA smoke database must live under " + temp()},
        {at("tmp/out/new.sqlite"), QaRunKind::Stress, "QA stress database must live under " + temp()},
        {at("tmp/../tmpx/new.sqlite"), QaRunKind::Smoke, "QA smoke database must live under " + temp()},
    };
    for (const auto& c : cases) {
        auto result = check_qa_environment(c.db, c.kind);
        if (c.message.empty()) {
            EXPECT_TRUE(result) << c.db << ": " << result.error().joined();
        } else {
            ASSERT_FALSE(result) << c.db;
            EXPECT_EQ(result.error(), Error(c.message)) << c.db;
        }
    }
}

TEST_F(QaGuardsTest, UnusableTemporaryDirectoryIsTheSystemsOwnError) {
    ScopedEnv qa("MARLINDE_QA", "1");
    ScopedEnv profile("MARLINDE_PROFILE", "qa");
    // Replaces the fixture's TMPDIR with a regular file, which cannot serve as a directory.
    ScopedEnv tmpdir("TMPDIR", at("tmp/file.sqlite").string());
    // This database path passes the guards before the temporary directory lookup, so that lookup
    // is the first to fail.
    auto result = check_qa_environment(at("tmp/new.sqlite"), QaRunKind::Smoke);
    ASSERT_FALSE(result);
    // The plain system text is expected, without the name of the run in front.
    EXPECT_EQ(result.error(), Error(std::strerror(ENOTDIR)));
}

}  // namespace
}  // namespace marlinde::cli
