/*
 * Exercises the rule that decides which files on disk an asset URL may read, against a temporary
 * folder tree. The fixture builds a data directory with an attachment, a thumbnail and a database
 * file, plus a folder beside it that must stay out of reach, and derives the scope from the
 * database path. The tests resolve URLs against a scope and check the resolved path or the
 * refusal.
 */
#include "desktop_shell/asset_scope/asset_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/testing/temp_dir.hpp"
#include "desktop_services/testing/files.hpp"

namespace marlinde::desktop_shell {
namespace {

namespace fs = std::filesystem;

class AssetScopeTest : public ::testing::Test {
protected:
    AssetScopeTest() {
        data_ = dir_.path() / "profile";
        fs::create_directories(data_ / "assets/items/item_1");
        fs::create_directories(data_ / "cache/assets/items/item_1");
        fs::create_directories(dir_.path() / "elsewhere");
        // The blank and the '#' force a URL to percent-encode this name, since a bare '#' would
        // start a fragment.
        marlinde::testing::write_text(data_ / "assets/items/item_1/a b#1.png", "png");
        marlinde::testing::write_text(data_ / "cache/assets/items/item_1/thumb.png", "thumb");
        // Lies in the data directory but in neither assets folder, so the scope must be narrower
        // than the directory itself.
        marlinde::testing::write_text(data_ / "marlinde.sqlite", "db");
        marlinde::testing::write_text(dir_.path() / "elsewhere/secret.txt", "secret");
        scope_ = asset_scope_for_database(data_ / "marlinde.sqlite");
    }

    // Joins the text without percent-encoding; the absolute path supplies the slash after the
    // host. A URL meant to resolve to a name with a blank or '#' needs the encoded name appended
    // by hand.
    std::string url(const fs::path& path) const { return "marlinde-asset://localhost" + path.string(); }

    marlinde::testing::TempDir dir_;
    fs::path data_;
    AssetScope scope_;
};

TEST_F(AssetScopeTest, AdmitsAttachmentsAndThumbnailsBesideTheDatabase) {
    // Decoding turns "a%20b%231.png" into "a b#1.png", while the unencoded "?x=1#y" takes no part
    // in the file name.
    auto image = resolve_asset_url(
        scope_, "marlinde-asset://localhost" + (data_ / "assets/items/item_1").string() + "/a%20b%231.png?x=1#y");
    ASSERT_TRUE(image) << image.error().joined();
    EXPECT_EQ(*image, fs::canonical(data_ / "assets/items/item_1/a b#1.png"));
    auto thumb = resolve_asset_url(scope_, url(data_ / "cache/assets/items/item_1/thumb.png"));
    ASSERT_TRUE(thumb) << thumb.error().joined();
}

TEST_F(AssetScopeTest, RefusesWhatLiesOutsideTheScopeOrIsNoPlainFile) {
    // The link's own path is inside the scope and its target is not, so only a check of the
    // resolved location refuses it.
    fs::create_symlink(dir_.path() / "elsewhere/secret.txt", data_ / "assets/items/item_1/link.png");
    const std::string items = (data_ / "assets/items").string();
    // A climb with "..", whether plain or written with %2E or %2F, counts as malformed rather than
    // outside. So do a NUL, a cut-off or non-hex escape, and a wrong host or scheme in front of a
    // file that exists.
    const struct {
        std::string url;
        std::string message;
    } cases[] = {
        {url(dir_.path() / "elsewhere/secret.txt"), "asset path is outside the asset scope"},
        {url(data_ / "marlinde.sqlite"), "asset path is outside the asset scope"},
        {url(data_ / "assets/items/item_1/link.png"), "asset path is outside the asset scope"},
        {"marlinde-asset://localhost" + items + "/item_1/../../../elsewhere/secret.txt", "asset URL is malformed"},
        {"marlinde-asset://localhost" + items + "/item_1/%2E%2E/%2E%2E/%2E%2E/marlinde.sqlite",
         "asset URL is malformed"},
        {"marlinde-asset://localhost" + items + "/item_1%2F..%2F..%2F..%2Fmarlinde.sqlite", "asset URL is malformed"},
        {"marlinde-asset://localhost" + items + "/item_1/a%00.png", "asset URL is malformed"},
        {"marlinde-asset://localhost" + items + "/item_1/a%2", "asset URL is malformed"},
        {"marlinde-asset://localhost" + items + "/item_1/%zz.png", "asset URL is malformed"},
        {url(data_ / "assets/items/item_1"), "asset is not a file"},
        {url(data_ / "assets/items/item_1/missing.png"), "asset not found"},
        {"marlinde-asset://other" + items + "/item_1/a%20b%231.png", "asset URL is malformed"},
        {"marlinde-asset://localhost/", "asset URL is malformed"},
        {"file://" + items + "/item_1/a%20b%231.png", "asset URL is malformed"},
    };
    for (const auto& c : cases) {
        auto refused = resolve_asset_url(scope_, c.url);
        ASSERT_FALSE(refused) << c.url;
        EXPECT_EQ(refused.error().message(), c.message) << c.url;
    }
}

TEST_F(AssetScopeTest, AScopeFolderReachedThroughALinkServesNothing) {
    // Each scope folder, or a folder above it, replaced by a link to a folder
    // that holds the same file: the link could as well point anywhere.
    fs::create_directories(dir_.path() / "linked/items/item_1");
    marlinde::testing::write_text(dir_.path() / "linked/items/item_1/x.png", "png");
    // Either level can be replaced and the file still exists: with data_/assets linked to
    // "linked", assets/items/item_1/x.png reads linked/items/item_1/x.png. The refusal is
    // therefore not a missing file.
    const struct {
        fs::path replaced;
        fs::path target;
        fs::path file;
    } cases[] = {
        {data_ / "assets/items", dir_.path() / "linked/items", data_ / "assets/items/item_1/x.png"},
        {data_ / "assets", dir_.path() / "linked", data_ / "assets/items/item_1/x.png"},
        {data_ / "cache/assets/items", dir_.path() / "linked/items", data_ / "cache/assets/items/item_1/x.png"},
        {data_ / "cache/assets", dir_.path() / "linked", data_ / "cache/assets/items/item_1/x.png"},
    };
    for (const auto& c : cases) {
        fs::rename(c.replaced, dir_.path() / "aside");
        fs::create_directory_symlink(c.target, c.replaced);
        auto refused = resolve_asset_url(scope_, url(c.file));
        ASSERT_FALSE(refused) << c.replaced;
        EXPECT_EQ(refused.error().message(), "asset path is outside the asset scope") << c.replaced;
        // Removes the link itself, not the folder it names. It must go before the real folder
        // moves back, so the next case starts from the original tree.
        fs::remove(c.replaced);
        fs::rename(dir_.path() / "aside", c.replaced);
    }

    // A link above the data directory is where the profile lives, not a way out of it.
    fs::create_directory_symlink(data_, dir_.path() / "profile-link");
    const AssetScope linked = asset_scope_for_database(dir_.path() / "profile-link/marlinde.sqlite");
    auto image = resolve_asset_url(linked, url(dir_.path() / "profile-link/assets/items/item_1") + "/a%20b%231.png");
    ASSERT_TRUE(image) << image.error().joined();
    EXPECT_EQ(*image, fs::canonical(data_ / "assets/items/item_1/a b#1.png"));
}

TEST_F(AssetScopeTest, AStoreWithoutADatabaseFileAdmitsNothing) {
    const AssetScope none = asset_scope_for_database(std::nullopt);
    EXPECT_TRUE(none.roots.empty());
    EXPECT_FALSE(resolve_asset_url(none, url(data_ / "assets/items/item_1/a b#1.png")));
}

}  // namespace
}  // namespace marlinde::desktop_shell
