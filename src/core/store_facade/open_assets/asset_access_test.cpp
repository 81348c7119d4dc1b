/*
 * Exercises asset path resolution, the registered-path check and verified reads against real files
 * in a test store. The fixture tests write a file at an asset's path, change its content, length
 * or type, and check which error or boolean comes back. The last two tests build a store by hand
 * over an in-memory database, one without a database path and one with a bare file name.
 */
#include "core/store_facade/open_assets/asset_access.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/store_facade/open/store_open.hpp"
#include "core/testing/asset_test_support.hpp"

namespace marlinde {
namespace {

using testing::bytes_of;

class AssetAccessTest : public testing::AssetStoreTest {};

TEST_F(AssetAccessTest, RegisteredPathsMatchExactly) {
    Bytes bytes = bytes_of("content");
    auto asset = asset_for("asset_1", "item_1", bytes);
    register_asset(asset, bytes, false);  // the file is never looked at
    auto path = check_registered_item_asset_path(store(), asset.relative_path);
    ASSERT_TRUE(path) << path.error().joined();
    EXPECT_EQ(*path, at(asset.relative_path));
    // Each variant differs from the stored path in one way: letter case, a leading "./",
    // backslashes or a trailing space. Some could still open the same file, so the refusal has to
    // come from the row lookup and not from the disk.
    for (std::string variant : {"Assets/items/item_1/asset_1.png", "./assets/items/item_1/asset_1.png",
                                "assets\\items\\item_1\\asset_1.png", "assets/items/item_1/asset_1.png "}) {
        auto refused = check_registered_item_asset_path(store(), variant);
        ASSERT_FALSE(refused) << variant;
        EXPECT_EQ(refused.error().message(), "item asset path is not registered");
    }
    // No row is needed here: the path guard refuses ".." by itself, before any file is touched.
    EXPECT_EQ(resolve_item_asset_file_path(store(), "assets/items/../x").error().message(),
              "asset path contains unsafe components");
}

TEST_F(AssetAccessTest, VerifiedReadsAndPresenceChecks) {
    Bytes bytes = bytes_of("0123456789");
    auto asset = asset_for("asset_1", "item_1", bytes);
    EXPECT_FALSE(*has_verified_item_asset_file(store(), asset));  // missing directory
    testing::write_file(at(asset.relative_path), bytes);
    EXPECT_TRUE(*has_verified_item_asset_file(store(), asset));
    EXPECT_EQ(*read_verified_item_asset(store(), asset), bytes);

    Bytes flipped = bytes;
    // Flipping the lowest bit turns '3' into '2' and leaves ten bytes, so the size check passes
    // and the digest alone has to catch the change.
    flipped[3] ^= 1;
    testing::write_file(at(asset.relative_path), flipped);
    EXPECT_FALSE(*has_verified_item_asset_file(store(), asset));
    EXPECT_EQ(read_verified_item_asset(store(), asset).error().message(),
              "item asset asset_1 checksum does not match metadata");
    // Four bytes against a recorded ten: the size error is reported, since the length is compared
    // before anything is hashed.
    testing::write_file(at(asset.relative_path), bytes_of("0123"));
    EXPECT_FALSE(*has_verified_item_asset_file(store(), asset));
    EXPECT_EQ(read_verified_item_asset(store(), asset).error().message(),
              "item asset asset_1 size does not match metadata");

    auto upper = asset;
    testing::write_file(at(asset.relative_path), bytes);
    // The digest is compared as exact text, so an uppercase form of the right value is refused
    // although the file is intact.
    for (auto& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(read_verified_item_asset(store(), upper).error().message(),
              "item asset asset_1 checksum does not match metadata");

    // Zero is a valid size; only negative ones are refused outright, so an empty asset verifies
    // against the digest of no bytes.
    auto empty = asset_for("asset_0", "item_1", {});
    EXPECT_TRUE(verify_item_asset_checksum(empty, {}));
}

TEST_F(AssetAccessTest, ReadsStopOneBytePastTheRecordedSize) {
    // A huge sparse file in the asset's place is refused without reading it.
    Bytes bytes = bytes_of("abc");
    auto asset = asset_for("asset_1", "item_1", bytes);
    auto path = at(asset.relative_path);
    std::filesystem::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The file claims 8 GiB, while the row's three bytes set a read limit of four. Four bytes are
    // enough for the size error. The off_t operand keeps the shift from overflowing an int.
    ASSERT_EQ(::ftruncate(fd, off_t{8} << 30), 0);
    ::close(fd);
    EXPECT_EQ(read_verified_item_asset(store(), asset).error().message(),
              "item asset asset_1 size does not match metadata");

    // A FIFO does not block the reader.
    std::filesystem::remove(path);
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test
    // here. The stat succeeds, which is why the result is a read error and not false.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto fifo = has_verified_item_asset_file(store(), asset);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().message(), "read item asset " + path.string());
}

TEST(AssetAccessWithoutFileTest, EveryFileOperationNeedsADatabaseFile) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    auto store = initialize_local_store(std::move(*db), std::nullopt);
    ASSERT_TRUE(store);
    const std::string message = "asset storage requires a file-backed profile";
    auto asset = testing::AssetStoreTest::asset_for("asset_1", "item_1", bytes_of("x"));
    EXPECT_EQ(resolve_item_asset_file_path(*store, asset.relative_path).error().message(), message);
    EXPECT_EQ(has_verified_item_asset_file(*store, asset).error().message(), message);
    EXPECT_EQ(read_verified_item_asset(*store, asset).error().message(), message);
    // This call gives a different message because the row lookup runs before the path is resolved,
    // and the new store has no such row.
    EXPECT_EQ(check_registered_item_asset_path(*store, asset.relative_path).error().message(),
              "item asset path is not registered");
}

TEST(AssetAccessBareNameTest, BareDatabaseNameResolvesAgainstTheCurrentDirectory) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    // The path is only used to derive the data directory; the open database is the in-memory one.
    // A bare name has an empty parent, so the result stays relative with no "./" in front.
    LocalStore store(std::filesystem::path("marlinde.sqlite"), std::move(*db));
    auto path = resolve_item_asset_file_path(store, "assets/items/item_1/a.png");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->native(), "assets/items/item_1/a.png");
}

}  // namespace
}  // namespace marlinde
