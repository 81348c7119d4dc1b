/*
 * Runs thumbnail resolution against real files and rows: scaling, the choice of encoding, reuse of
 * the cache, regeneration of bad entries, and refusals. Tests register an asset with chosen bytes,
 * resolve it, then decode the resulting file or compare the error text. Several of them damage or
 * remove a file between two steps, so that the outcome reveals which path was taken.
 */
#include "core/store_facade/open_assets/item_asset_thumbnails.hpp"

#include <gtest/gtest.h>

#include "core/assets/thumbnails.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/asset_test_support.hpp"
#include "core/testing/log_capture.hpp"

namespace marlinde {
namespace {

using testing::jpeg_bytes;
using testing::png_bytes;

class ItemAssetThumbnailTest : public testing::AssetStoreTest {
protected:
    // The mime type is passed apart from the bytes, so a test can register an asset whose content
    // contradicts its metadata.
    ItemAsset add_image(const std::string& id, const Bytes& bytes, const std::string& mime = "image/png") {
        auto asset = asset_for(id, "item_1", bytes, "image", mime);
        register_asset(asset, bytes);
        return asset;
    }

    std::filesystem::path cache_path_of(const ItemAsset& asset) {
        // The result is dereferenced unchecked, so the asset must have a mime type for which a
        // thumbnail path exists.
        return at(*item_asset_thumbnail_relative_path(asset));
    }
};

TEST_F(ItemAssetThumbnailTest, ScalesToThe320EdgeAndKeepsThePngPixelFormat) {
    struct Case {
        // Source width and height, then the expected thumbnail width and height.
        std::uint32_t w, h, tw, th;
    };
    // The longer edge shrinks to 320 and the other follows: 1000x10 gives 10 * 320 / 1000 = 3.2,
    // so 3. For 10000x10 the result would be 0.32, which is raised to 1 so that no edge vanishes.
    // Sources that already fit, such as 320x200 and 1x1, are not enlarged.
    const std::vector<Case> cases = {{640, 480, 320, 240}, {480, 640, 240, 320}, {1000, 10, 320, 3},
                                     {10000, 10, 320, 1},  {321, 1, 320, 1},     {320, 200, 320, 200},
                                     {1, 1, 1, 1}};
    int n = 0;
    for (const auto& c : cases) {
        // A new id per case gives each its own cache path, so no case can be answered from an
        // earlier one's file.
        auto asset = add_image("asset_" + std::to_string(n++), png_bytes(c.w, c.h));
        auto path = resolve_item_asset_thumbnail(store(), asset.id);
        ASSERT_TRUE(path) << path.error().joined();
        EXPECT_EQ(*path, cache_path_of(asset));
        auto thumb = decode_png(testing::read_file(*path));
        ASSERT_TRUE(thumb) << c.w << "x" << c.h;
        EXPECT_EQ(thumb->width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(thumb->height, c.th) << c.w << "x" << c.h;
        // A conversion to plain RGB would show up as 3 channels.
        EXPECT_EQ(thumb->channels, 4);
    }
}

TEST_F(ItemAssetThumbnailTest, EncodingFollowsTheMimeTypeNotTheBytes) {
    auto jpeg_asset = add_image("asset_j", jpeg_bytes(64, 48), "image/jpeg");
    // PNG content under a JPEG mime type: the source still decodes by its real format, while the
    // output follows the metadata.
    auto png_as_jpeg = add_image("asset_p", png_bytes(64, 48), "image/jpeg");
    for (const auto& asset : {jpeg_asset, png_as_jpeg}) {
        auto path = resolve_item_asset_thumbnail(store(), asset.id);
        ASSERT_TRUE(path) << path.error().joined();
        EXPECT_EQ(path->extension(), ".jpg");
        auto bytes = testing::read_file(*path);
        EXPECT_EQ(identify_image_format(bytes), ImageFormat::Jpeg);
        auto decoded = decode_jpeg(bytes);
        ASSERT_TRUE(decoded);
        // JPEG carries no alpha, so the four channels of a PNG source cannot survive here.
        EXPECT_EQ(decoded->channels, 3);
    }
}

TEST_F(ItemAssetThumbnailTest, SecondRequestReusesTheCacheWithoutSourceOrCleanup) {
    auto asset = add_image("asset_1", png_bytes(50, 40));
    auto first = resolve_item_asset_thumbnail(store(), asset.id);
    ASSERT_TRUE(first);
    // A leftover under another thumbnail name in the same asset's folder serves as bait for the
    // clean-up.
    auto stale = at("cache/assets/items/item_1/asset_1/thumb_v0_old.png");
    testing::write_file(stale, testing::bytes_of("old"));
    // Without its source the thumbnail cannot be rendered again, so a second success has to come
    // from the cache.
    std::filesystem::remove(at(asset.relative_path));
    auto second = resolve_item_asset_thumbnail(store(), asset.id);
    ASSERT_TRUE(second) << second.error().joined();
    EXPECT_EQ(*second, *first);
    EXPECT_TRUE(std::filesystem::exists(stale)) << "a reuse must not run the cache clean-up";
}

TEST_F(ItemAssetThumbnailTest, UnusableCacheEntriesAreGeneratedAgain) {
    auto asset = add_image("asset_1", png_bytes(50, 40));
    auto cache = cache_path_of(asset);
    // Three kinds of bad entry: a PNG cut off after its first bytes, a valid PNG larger than the
    // 320 edge, and a link to an otherwise acceptable image.
    std::vector<std::function<void()>> spoilers = {
        [&] { testing::write_file(cache, testing::bytes_of("\x89PNG")); },
        [&] { testing::write_file(cache, png_bytes(400, 300)); },
        [&] {
            testing::write_file(at("elsewhere.png"), png_bytes(10, 10));
            std::filesystem::create_directories(cache.parent_path());
            std::filesystem::create_symlink(at("elsewhere.png"), cache);
        },
    };
    for (auto& spoil : spoilers) {
        // Clears the previous round's file, since create_symlink fails on an existing path. In the
        // first round nothing is there, and remove() simply returns false.
        std::filesystem::remove(cache);
        spoil();
        auto path = resolve_item_asset_thumbnail(store(), asset.id);
        ASSERT_TRUE(path) << path.error().joined();
        // The link itself must be replaced; writing through it would leave a link at the cache
        // path.
        EXPECT_FALSE(std::filesystem::is_symlink(*path));
        auto thumb = decode_png(testing::read_file(*path));
        ASSERT_TRUE(thumb);
        // The source is 50 wide and fits without scaling, so 50 tells a fresh thumbnail from the
        // 400 wide and the 10 wide impostors.
        EXPECT_EQ(thumb->width, 50u);
    }
}

TEST_F(ItemAssetThumbnailTest, RefusalsWriteNothing) {
    EXPECT_EQ(resolve_item_asset_thumbnail(store(), "asset_none").error().message(), "item asset is not registered");

    auto pdf = asset_for("asset_pdf", "item_1", testing::bytes_of("%PDF"), "file", "application/pdf");
    register_asset(pdf, {}, false);
    EXPECT_EQ(resolve_item_asset_thumbnail(store(), pdf.id).error().message(),
              "unsupported capture asset mime type: application/pdf");

    Bytes png = png_bytes(8, 8);
    auto changed = asset_for("asset_bad", "item_1", png);
    Bytes other = png;
    // Flipping one bit keeps the length, so the size check passes and the checksum has to catch
    // the change.
    other.back() ^= 1;
    register_asset(changed, other);
    auto mismatch = resolve_item_asset_thumbnail(store(), changed.id);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "item asset asset_bad checksum does not match metadata");
    // None of the three refusals so far may have created even the cache folder.
    EXPECT_FALSE(std::filesystem::exists(at("cache")));

    // Size and checksum agree with the metadata here, so the refusal comes from decoding.
    auto text = asset_for("asset_txt", "item_1", testing::bytes_of("plain text"));
    register_asset(text, testing::bytes_of("plain text"));
    EXPECT_EQ(resolve_item_asset_thumbnail(store(), text.id).error().message(), "decode item asset thumbnail source");
}

TEST_F(ItemAssetThumbnailTest, StoreWithoutDatabaseFile) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    auto memory = initialize_local_store(std::move(*db), std::nullopt);
    ASSERT_TRUE(memory);
    // The row is looked up before the data directory, so an unknown id is reported first even in a
    // store without a file.
    EXPECT_EQ(resolve_item_asset_thumbnail(*memory, "asset_1").error().message(), "item asset is not registered");
    {
        // The inner scope releases the lock before the next resolve call, which takes it again.
        auto lock = memory->lock();
        ASSERT_TRUE(lock);
        ASSERT_TRUE(
            (*lock)->exec("insert into items (id, body, body_format, status, kind, queue_id, sort_key, "
                          "source, created_at, updated_at) values ('item_1', 'b', 'plain', 'inbox', "
                          "'plain', 'inbox', 'a0', 't', 'x', 'x')"));
        ASSERT_TRUE(insert_item_asset_row(*lock, {asset_for("asset_1", "item_1", png_bytes(2, 2))}));
    }
    EXPECT_EQ(resolve_item_asset_thumbnail(*memory, "asset_1").error().message(),
              "asset storage requires a file-backed profile");
}

TEST_F(ItemAssetThumbnailTest, FailedCleanupAfterGenerationIsOnlyLogged) {
    auto asset = add_image("asset_1", png_bytes(30, 30));
    auto webp = asset_for("asset_w", "item_1", testing::bytes_of("RIFF"), "image", "image/webp");
    // This row is not the one requested, but its mime type makes the clean-up fail after the other
    // asset's thumbnail is written.
    register_asset(webp, {}, false);
    // Capturing starts after the set-up, so the warning counted below belongs to the resolve call.
    testing::LogCapture logs;
    auto path = resolve_item_asset_thumbnail(store(), asset.id);
    ASSERT_TRUE(path) << path.error().joined();
    auto warnings = logs.at(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].target, "marlinde_desktop::assets");
    EXPECT_EQ(warnings[0].message,
              "thumbnail cache cleanup after generation failed asset_id=asset_1 error=unsupported capture asset mime "
              "type: image/webp");
}

}  // namespace
}  // namespace marlinde
