/*
 * Exercises the thumbnail cache from size calculation and naming to reuse, rendering and storing.
 * The file tests work on real files in a temporary directory, because links, directories and
 * permission bits are part of what is checked. Refusals are mostly compared by exact message, so
 * rewording an error in the implementation means changing it here too.
 */
#include "core/assets/thumbnails.hpp"

#include <gtest/gtest.h>

#include "core/testing/asset_test_support.hpp"
#include "core/testing/log_capture.hpp"

namespace marlinde {
namespace {

using testing::TempDir;

TEST(ThumbnailTest, TargetSizeKeepsTheLongerSideAt320) {
    struct Case {
        std::uint32_t w, h, tw, th;
    };
    // Each row is source width and height, then the expected pair. 1000 x 10 shows rounding down
    // (3.2 to 3), 10000 x 10 the minimum of 1, and 320 x 200 that a side exactly at the edge is
    // left alone.
    const std::vector<Case> cases = {
        {640, 480, 320, 240}, {480, 640, 240, 320}, {1000, 10, 320, 3}, {10000, 10, 320, 1},
        {321, 1, 320, 1},     {320, 200, 320, 200}, {1, 1, 1, 1},       {1, 100000, 1, 320},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thumbnail_target_size(c.w, c.h), (ImageSize{c.tw, c.th})) << c.w << "x" << c.h;
}

TEST(ThumbnailTest, CachePathFromItemAssetAndDigest) {
    ItemAsset asset;
    asset.id = "asset_2";
    asset.item_id = "item_1";
    asset.sha256 = std::string(64, 'a');
    asset.mime_type = "image/png";
    EXPECT_EQ(*item_asset_thumbnail_relative_path(asset),
              "cache/assets/items/item_1/asset_2/thumb_v1_320_" + asset.sha256 + ".png");
    asset.mime_type = "image/jpeg";
    EXPECT_EQ(*item_asset_thumbnail_relative_path(asset),
              "cache/assets/items/item_1/asset_2/thumb_v1_320_" + asset.sha256 + ".jpg");
    // "image/PNG" is refused because the type is matched with regard to case.
    for (std::string mime : {"image/webp", "application/pdf", "image/PNG"}) {
        asset.mime_type = mime;
        auto refused = item_asset_thumbnail_relative_path(asset);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "unsupported capture asset mime type: " + mime);
    }
}

TEST(ThumbnailTest, ReuseNeedsARegularFileWithASmallReadableHeader) {
    TempDir tmp;
    auto path = tmp / "thumb.png";
    testing::write_file(path, testing::png_bytes(320, 200));
    EXPECT_TRUE(is_reusable_thumbnail(path, ImageFormat::Png));
    // The file holds PNG bytes, so asking for JPEG must fail even though the size is acceptable.
    EXPECT_FALSE(is_reusable_thumbnail(path, ImageFormat::Jpeg));  // format comes from the name

    // 400 exceeds the edge of 320, so an otherwise readable image is refused.
    testing::write_file(tmp / "big.png", testing::png_bytes(400, 300));
    EXPECT_FALSE(is_reusable_thumbnail(tmp / "big.png", ImageFormat::Png));
    // Four bytes are only the start of the PNG signature, too short for any header.
    testing::write_file(tmp / "cut.png", Bytes{0x89, 'P', 'N', 'G'});
    EXPECT_FALSE(is_reusable_thumbnail(tmp / "cut.png", ImageFormat::Png));
    // The link points at the file accepted above, so only the link itself can be the cause of the
    // refusal.
    std::filesystem::create_symlink(path, tmp / "link.png");
    EXPECT_FALSE(is_reusable_thumbnail(tmp / "link.png", ImageFormat::Png));
    std::filesystem::create_directory(tmp / "dir.png");
    EXPECT_FALSE(is_reusable_thumbnail(tmp / "dir.png", ImageFormat::Png));
    EXPECT_FALSE(is_reusable_thumbnail(tmp / "missing.png", ImageFormat::Png));
    // The height of 320 is the upper bound and must still be accepted.
    testing::write_file(tmp / "t.jpg", testing::jpeg_bytes(100, 320));
    EXPECT_TRUE(is_reusable_thumbnail(tmp / "t.jpg", ImageFormat::Jpeg));
}

TEST(ThumbnailTest, RenderConvertsToTheAssetsEncoding) {
    // The source is JPEG while the asset type asks for PNG: input format comes from the bytes,
    // output format from the type.
    auto png_from_jpeg = render_item_asset_thumbnail(testing::jpeg_bytes(640, 480), "image/png");
    ASSERT_TRUE(png_from_jpeg) << png_from_jpeg.error().joined();
    auto decoded = decode_png(*png_from_jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 320u);
    EXPECT_EQ(decoded->height, 240u);
    // JPEG has no alpha, so the fourth channel shows that the pixels were converted to RGBA before
    // encoding.
    EXPECT_EQ(decoded->channels, 4);

    // 20 x 10 is below the edge, so this takes the path without resampling.
    auto jpeg_from_png = render_item_asset_thumbnail(testing::png_bytes(20, 10), "image/jpeg");
    ASSERT_TRUE(jpeg_from_png);
    EXPECT_EQ(identify_image_format(*jpeg_from_png), ImageFormat::Jpeg);

    auto garbage = render_item_asset_thumbnail(testing::bytes_of("not an image"), "image/png");
    ASSERT_FALSE(garbage);
    // The message is the outer context; the decoder's own error is attached as its cause.
    EXPECT_EQ(garbage.error().message(), "decode item asset thumbnail source");
}

TEST(ThumbnailTest, CacheWriterInstallsPrivateFileAndOnlyAcceptsARegularFileAfterAFailedRename) {
    TempDir tmp;
    auto destination = tmp / "cache/assets/items/item_1/asset_2/thumb.png";
    // None of the parent directories under the temporary directory exist yet, so the writer has to
    // create them.
    ASSERT_TRUE(write_thumbnail_cache_file(destination, testing::bytes_of("abc")));
    EXPECT_EQ(testing::read_file(destination), testing::bytes_of("abc"));
    // 0600 and 0700 give access to the owner alone, for the file and for its directory.
    EXPECT_EQ(testing::mode_of(destination), 0600u);
    EXPECT_EQ(testing::mode_of(tmp / "cache/assets/items/item_1/asset_2"), 0700u);
    // A second write to the same path must replace the content, not keep the first file.
    ASSERT_TRUE(write_thumbnail_cache_file(destination, testing::bytes_of("new")));
    EXPECT_EQ(testing::read_file(destination), testing::bytes_of("new"));

    // A directory in the way: the rename fails and nothing usable stands there.
    auto blocked = tmp / "cache/assets/items/item_1/asset_3/thumb.png";
    // The inner directory makes the obstacle non-empty, and a file cannot be renamed over a
    // directory in any case.
    std::filesystem::create_directories(blocked / "inner");
    auto refused = write_thumbnail_cache_file(blocked, testing::bytes_of("abc"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "install thumbnail cache label=asset_3/thumb.png");
    EXPECT_TRUE(refused.error().has_cause());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(blocked.parent_path()))
        left.push_back(entry.path().filename());
    // Only the obstacle remains, which proves that the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(left, std::vector<std::string>{"thumb.png"});

    // The root has no parent, so the call fails before it touches the file system.
    EXPECT_EQ(write_thumbnail_cache_file("/", testing::bytes_of("x")).error().message(),
              "thumbnail cache path has no parent");
    // A regular file stands where a directory is needed, so creating "file/sub" fails before a
    // temporary file is written.
    testing::write_file(tmp / "file", testing::bytes_of("x"));
    auto no_dir = write_thumbnail_cache_file(tmp / "file/sub/thumb.png", testing::bytes_of("x"));
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(), "create thumbnail cache directory label=file/sub");
}

}  // namespace
}  // namespace marlinde
