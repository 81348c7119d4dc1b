/*
 * Produces predictable pictures, byte buffers and files, and a fixture that keeps a store and its
 * attachment files in one temporary profile directory. The fixture reaches the database in two
 * ways: items go in as plain SQL through a probe, asset rows through the store's own lock. File
 * paths are resolved against the directory of the database, so a row's relative path and its file
 * on disk agree. Helpers that return a value throw on failure, because gtest's ASSERT macros need
 * a void function.
 */
#pragma once
// Test support for the attachment modules: images made by our own encoders,
// and a file-backed store whose database file already existed when it was
// opened (so its orphan clean-up is allowed to delete).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/assets/asset_files.hpp"
#include "core/assets/image_codec.hpp"
#include "core/assets/sha256.hpp"
#include "core/records/item_asset.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/testing/sql_probe.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::testing {

// Each pixel depends only on its place and channel, so equal sizes give equal images. At x 1, y 2,
// channel 1 the value is 7 + 6 + 50 = 63; larger sums wrap at 256. With four channels the alpha
// varies as well.
inline Image gradient_image(std::uint32_t width, std::uint32_t height, int channels = 4) {
    Image image{width, height, channels, {}};
    // Widening the first factor makes the whole product a std::size_t rather than a 32-bit one.
    image.pixels.resize(std::size_t{width} * height * channels);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                image.pixels[(std::size_t{y} * width + x) * channels + c] =
                    static_cast<std::uint8_t>((x * 7 + y * 3 + c * 50) & 0xff);
    return image;
}

inline Bytes png_bytes(std::uint32_t width, std::uint32_t height) {
    auto encoded = encode_png_rgba8(gradient_image(width, height, 4));
    if (!encoded) throw std::runtime_error(encoded.error().joined());
    return *encoded;
}

// Three channels, as the encoder takes RGB without alpha.
inline Bytes jpeg_bytes(std::uint32_t width, std::uint32_t height) {
    auto encoded = encode_jpeg_rgb8(gradient_image(width, height, 3));
    if (!encoded) throw std::runtime_error(encoded.error().joined());
    return *encoded;
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A file that cannot be opened reads as empty, so a test that must tell missing from empty has to
// check existence itself.
inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Missing parent directories are made and an existing file is replaced whole. The stream closes on
// return, so the bytes can be read back at once.
inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Looks at a symbolic link itself, not its target. The mask drops the file type and keeps the
// permission, set-id and sticky bits: 0100644 becomes 0644. For a missing path the zeroed struct
// gives 0.
inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class AssetStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_path_ = tmp_ / "profile" / "marlinde.sqlite";
        ASSERT_TRUE(open_local_store_at(db_path_));  // creates the file
        store_.emplace(reopen());
    }

    // This does not close store_, so a test that calls it after SetUp has two stores open on one
    // file.
    LocalStore reopen() {
        auto store = open_local_store_at(db_path_);
        if (!store) throw std::runtime_error(store.error().joined());
        return std::move(*store);
    }

    LocalStore& store() { return *store_; }
    std::filesystem::path data() const { return db_path_.parent_path(); }
    std::filesystem::path at(const std::string& relative) const { return data() / relative; }

    // The id is pasted into the SQL text, so it must not contain a single quote.
    void insert_item(const std::string& id) {
        probe().exec(fmt::format(
            "insert into items (id, body, body_format, status, kind, queue_id, space_id, sort_key, source, "
            "created_at, updated_at) values ('{}', 'body', 'plain', 'inbox', 'plain', 'inbox', 'space_general', "
            "'a0', 'test', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')",
            id));
    }

public:
    // Size and hash are taken from `bytes`, so the row matches a file written with them. Width and
    // height are 1 whatever the picture, and the name ends in ".png" for other kinds too.
    static ItemAsset asset_for(const std::string& id, const std::string& item_id, const Bytes& bytes,
                               const std::string& kind = "image", const std::string& mime = "image/png",
                               std::optional<std::string> relative = std::nullopt) {
        ItemAsset asset;
        asset.id = id;
        asset.item_id = item_id;
        asset.kind = kind;
        asset.capture_mode = kind == "image" ? CaptureMode::Screen : CaptureMode::File;
        asset.mime_type = mime;
        asset.filename = id + ".png";
        asset.relative_path = relative.value_or("assets/items/" + item_id + "/" + id + ".png");
        asset.size_bytes = static_cast<std::int64_t>(bytes.size());
        asset.sha256 = sha256_hex(bytes);
        asset.width = 1;
        asset.height = 1;
        asset.created_at = "2024-01-01T00:00:00+00:00";
        return asset;
    }

protected:
    // A row for `asset` (its item inserted when missing) and its file on disk.
    void register_asset(const ItemAsset& asset, const Bytes& bytes, bool write = true) {
        // The item comes first because the asset row refers to it, and before the lock is taken
        // because the probe works outside the store.
        if (probe().integer(fmt::format("select count(*) from items where id = '{}'", asset.item_id)) == 0)
            insert_item(asset.item_id);
        auto db = store().lock();
        ASSERT_TRUE(db);
        auto inserted = insert_item_asset_row(*db, {asset});
        ASSERT_TRUE(inserted) << inserted.error().joined();
        // With `write` false the row stands without its file.
        if (write) write_file(at(asset.relative_path), bytes);
    }

    // Opened on first use, by which time SetUp has set the path.
    SqlProbe& probe() {
        if (!probe_) probe_.emplace(db_path_);
        return *probe_;
    }

    // Members are destroyed in reverse order, so the probe and the store go before the directory
    // that holds their file.
    TempDir tmp_;
    std::filesystem::path db_path_;
    std::optional<LocalStore> store_;
    std::optional<SqlProbe> probe_;
};

}  // namespace marlinde::testing
