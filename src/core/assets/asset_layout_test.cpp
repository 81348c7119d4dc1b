/*
 * Pins the path and naming rules as tables of inputs with their expected results, without creating
 * a file. The two guards are run on accepted and refused texts, with the exact error for each
 * refusal, so the order of their checks is fixed as well. The remaining tests cover the data
 * directory, the naming of new files, and the way back from a full path to a stored text or a log
 * label.
 */
#include "core/assets/asset_layout.hpp"

#include <gtest/gtest.h>

namespace marlinde {
namespace {

struct GuardCase {
    std::string path;
    std::string error;  // empty: accepted
};

TEST(AssetPathGuardTest, ItemAssetGuardAppliesWindowsRulesEverywhere) {
    // The rows follow the guard's three outcomes after the accepted ones: unsafe components,
    // absolute paths, wrong area. A "." is dropped inside a path but refused at its start.
    // "C:assets/items/x" and "/assets/items/x" are not absolute under Windows rules, since one
    // lacks a root and the other a drive, so the component check has to catch them.
    const std::vector<GuardCase> cases = {
        {"assets/items/item_1/asset_2.png", ""},
        {"assets/items/", ""},
        {"assets/items//item_1/./asset_2.png", ""},
        {"./assets/items/x", "asset path contains unsafe components"},
        {"/assets/items/x", "asset path contains unsafe components"},
        {"\\assets\\items\\x", "asset path contains unsafe components"},
        {"C:assets/items/x", "asset path contains unsafe components"},
        {"assets/items/../items/x", "asset path contains unsafe components"},
        {"assets/items/x/..", "asset path contains unsafe components"},
        {"assets/items/..\\..\\x", "asset path contains unsafe components"},
        {"assets/items/../x", "asset path contains unsafe components"},
        {"C:/data/assets/items/x", "asset path must be relative"},
        {"C:\\data\\assets\\items\\x", "asset path must be relative"},
        {"\\\\server\\share\\assets\\items\\x", "asset path must be relative"},
        {"//server/share/assets/items/x", "asset path must be relative"},
        {"\\\\?\\C:\\assets\\items\\x", "asset path must be relative"},
        {"\\\\.\\COM1", "asset path must be relative"},
        {"", "asset path must stay under assets/items"},
        {"assets/items", "asset path must stay under assets/items"},
        {"assets/itemsx/y", "asset path must stay under assets/items"},
        {"Assets/items/x", "asset path must stay under assets/items"},
        {"assets\\items\\x", "asset path must stay under assets/items"},
        {"cache/assets/items/x", "asset path must stay under assets/items"},
    };
    const std::filesystem::path data = "/data/profile";
    for (const auto& c : cases) {
        auto result = check_item_asset_relative_path(data, c.path);
        if (c.error.empty()) {
            // ASSERT leaves the test at once, which keeps the next line from reading a result that
            // holds no path.
            ASSERT_TRUE(result) << c.path << ": " << result.error().joined();
            // The text is joined as given: the doubled slash and the inner "." of the third row
            // are still there.
            EXPECT_EQ(result->native(), "/data/profile/" + c.path) << c.path;
        } else {
            ASSERT_FALSE(result) << c.path;
            // Comparing the whole chain also proves that no further message is wrapped around the
            // refusal.
            EXPECT_EQ(result.error().chain(), std::vector<std::string>{c.error}) << c.path;
        }
    }
}

TEST(AssetPathGuardTest, ThumbnailGuardUsesItsOwnAreaAndLabel) {
    // The second row is a valid asset path, yet this guard refuses it: neither area accepts the
    // other's paths. The last row lacks the prefix too, but the absolute path is reported first.
    const std::vector<GuardCase> cases = {
        {"cache/assets/items/item_1/asset_2", ""},
        {"assets/items/item_1/asset_2", "cache path must stay under cache/assets/items"},
        {"cache/assets/items/../../x", "cache path contains unsafe components"},
        {"D:\\cache\\assets\\items\\x", "cache path must be relative"},
    };
    for (const auto& c : cases) {
        // A relative data directory is enough; the result then stays relative, as
        // "data/cache/...".
        auto result = check_thumbnail_cache_relative_path("data", c.path);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << c.path;
            EXPECT_EQ(result->native(), "data/" + c.path);
        } else {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error().message(), c.error) << c.path;
        }
    }
}

TEST(AssetPathGuardTest, BareDatabaseNameResolvesRelativeToCurrentDirectory) {
    // The five results differ in kind: an empty parent, an ordinary one, the root itself, and
    // twice the "." that stands in where no parent exists.
    EXPECT_EQ(data_directory_of("marlinde.sqlite").native(), "");
    EXPECT_EQ(data_directory_of("/srv/m/marlinde.sqlite").native(), "/srv/m");
    EXPECT_EQ(data_directory_of("/marlinde.sqlite").native(), "/");
    EXPECT_EQ(data_directory_of("").native(), ".");
    EXPECT_EQ(data_directory_of("/").native(), ".");
    // With an empty data directory the join must not put a slash in front, or the path would start
    // at the root of the file system.
    auto joined = check_item_asset_relative_path(data_directory_of("marlinde.sqlite"), "assets/items/a/b.png");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->native(), "assets/items/a/b.png");
}

TEST(AssetFileNamingTest, ExtensionRule) {
    struct Case {
        CaptureAssetKind kind;
        std::string mime;
        std::string name;
        std::optional<std::string> extension;
    };
    // The image rows show the type winning over the name, even an empty one. The file rows show
    // that the last dot counts ("archive.tar.gz" gives "gz"), that spaces and hyphens fall out,
    // and that an extension made only of non-ASCII letters leaves nothing.
    const std::vector<Case> cases = {
        {CaptureAssetKind::Image, "image/png", "whatever.jpg", "png"},
        {CaptureAssetKind::Image, "image/jpeg", "", "jpg"},
        {CaptureAssetKind::File, "", "Report.PDF", "pdf"},
        {CaptureAssetKind::File, "", "photo.final.JPEG", "jpeg"},
        {CaptureAssetKind::File, "", "archive.tar.gz", "gz"},
        {CaptureAssetKind::File, "", "scan.r2-final", "r2final"},
        {CaptureAssetKind::File, "", "scan.t x t", "txt"},
        {CaptureAssetKind::File, "", ".bashrc", std::nullopt},
        {CaptureAssetKind::File, "", "notes.", std::nullopt},
        {CaptureAssetKind::File, "", "README", std::nullopt},
        {CaptureAssetKind::File, "", "bild.\xc3\xa4\xc3\xb6", std::nullopt},
        {CaptureAssetKind::File, "", " memo.txt ", "txt"},
        {CaptureAssetKind::File, "image/png", "a.PNG", "png"},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_file_extension(c.kind, c.mime, c.name), c.extension) << c.name;
    // These three lines follow one asset from its id through the file name to the stored path.
    EXPECT_EQ(asset_file_name("asset_1", std::nullopt), "asset_1");
    EXPECT_EQ(asset_file_name("asset_1", "pdf"), "asset_1.pdf");
    EXPECT_EQ(asset_relative_path("item_1", "asset_1.pdf"), "assets/items/item_1/asset_1.pdf");
}

TEST(AssetPathTextTest, RelativeTextUnderRootAndLogLabels) {
    EXPECT_EQ(relative_path_text_under_root("/d", "/d/assets/items/item_1/asset_2.png"),
              "assets/items/item_1/asset_2.png");
    // A trailing slash on the root, a doubled slash and a "." do not count as components, so
    // differently spelled paths give the same text.
    EXPECT_EQ(relative_path_text_under_root("/d/", "/d//assets/./items/x"), "assets/items/x");
    // An empty root has no components to match, so the whole relative path comes back. This fits
    // the empty directory of a bare database name.
    EXPECT_EQ(relative_path_text_under_root("", "assets/items/x"), "assets/items/x");
    EXPECT_EQ(relative_path_text_under_root("/d", "/other/assets/items/x"), std::nullopt);
    EXPECT_EQ(relative_path_text_under_root("/d/a", "/d/ab/x"), std::nullopt);
    // The byte 0xff occurs nowhere in UTF-8, so this file has no text to compare with a stored
    // path.
    EXPECT_EQ(relative_path_text_under_root("/d", "/d/assets/items/bad\xff.png"), std::nullopt);

    EXPECT_EQ(describe_path_for_log("/d/cache/assets/items/item_1/asset_2/thumb.png"), "asset_2/thumb.png");
    // A bare name has an empty parent, which has no name of its own; "/" in the next line lacks
    // both halves.
    EXPECT_EQ(describe_path_for_log("thumb.png"), "unknown-parent/thumb.png");
    EXPECT_EQ(describe_path_for_log("/"), "unknown-parent/unknown-file");
    EXPECT_EQ(describe_path_for_log("/d/x\xfe/file"), "unknown-parent/file");
    EXPECT_EQ(describe_path_for_log("/d/dir/\xfe"), "dir/unknown-file");
}

}  // namespace
}  // namespace marlinde
