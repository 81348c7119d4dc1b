/*
 * Writes archives into a temporary directory and checks them by reading them back with ZipReader,
 * so the writer is judged by the finished file. The first test covers entry order, content and the
 * checksums text; the second covers the error messages for a missing source and an output that
 * cannot be created.
 */
#include "backup/archive_writer.hpp"

#include <gtest/gtest.h>

#include "backup/archive/zip_reader.hpp"
#include "backup/testing/zip_fixture.hpp"
#include "core/assets/sha256.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::backup {
namespace {

std::string hex_of(const std::string& bytes) {
    return ::marlinde::sha256_hex(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Returns name and content in directory order. The checks are EXPECT because the ASSERT macros
// cannot be used in a function that returns a value.
std::vector<std::pair<std::string, std::string>> entries_of(const std::filesystem::path& path) {
    std::vector<std::pair<std::string, std::string>> out;
    auto reader = archive::ZipReader::open(*archive::open_for_reading(path));
    EXPECT_TRUE(reader);
    auto directory = reader->read_directory();
    EXPECT_FALSE(directory.fault);
    for (const auto& entry : directory.entries) {
        // Method 8 is deflate in the zip format, so even the empty entry must not be merely
        // stored.
        EXPECT_EQ(entry.method, 8) << entry.name;
        auto stream = reader->open_entry(entry);
        std::string content;
        std::vector<std::uint8_t> buffer(65536);
        while (auto n = *stream->read(buffer)) content.append(reinterpret_cast<const char*>(buffer.data()), n);
        out.emplace_back(entry.name, content);
    }
    return out;
}

TEST(BackupArchiveWriter, WritesTheEntriesThenTheirChecksums) {
    marlinde::testing::TempDir dir;
    // 196,625 bytes: three full pieces and 17 more, so the content has to be joined from several
    // reads.
    std::string big(65536 * 3 + 17, '\0');
    // The pattern repeats every 251 bytes, and 65536 leaves a remainder of 25 when divided by 251,
    // so pieces swapped or repeated would show up as different bytes.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    testing::write_bytes(dir / "big.bin", big);
    // Exactly one piece long: its end shows only when the following read returns nothing.
    testing::write_bytes(dir / "exact.bin", big.substr(0, 65536));
    std::vector<BackupArchiveEntry> entries{
        {"manifest.json", BackupArchiveEntry::Bytes{"{}"}},
        {"assets/.keep", BackupArchiveEntry::Bytes{}},
        {"assets/items/i/big.bin", BackupArchiveEntry::File{dir / "big.bin"}},
        {"assets/items/i/exact.bin", BackupArchiveEntry::File{dir / "exact.bin"}},
    };
    ASSERT_TRUE(write_backup_zip(dir / "out.zip", entries));
    auto written = entries_of(dir / "out.zip");
    // The four entries given plus the checksums file.
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[2].second, big);
    EXPECT_EQ(written[4].first, "checksums.sha256");
    // The lines follow the order of the list. "assets/.keep" has no content, so its line carries
    // the SHA-256 of empty input.
    EXPECT_EQ(written[4].second,
              hex_of("{}") + "  manifest.json\n" +
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  assets/.keep\n" + hex_of(big) +
                  "  assets/items/i/big.bin\n" + hex_of(big.substr(0, 65536)) + "  assets/items/i/exact.bin\n");
}

TEST(BackupArchiveWriter, AMissingSourceFailsWithItsPath) {
    marlinde::testing::TempDir dir;
    std::vector<BackupArchiveEntry> entries{
        {"manifest.json", BackupArchiveEntry::Bytes{"{}"}},
        {"assets/items/i/gone.bin", BackupArchiveEntry::File{dir / "gone.bin"}},
    };
    auto written = write_backup_zip(dir / "out.zip", entries);
    ASSERT_FALSE(written);
    // The source's own message must come through without "write zip entry" or "finish backup
    // archive" around it.
    EXPECT_EQ(written.error().message(), "open " + (dir / "gone.bin").string());
    // Creating the output does not create its parent directories, so this fails before any entry
    // is considered.
    auto unwritable = write_backup_zip(dir / "no" / "such" / "dir.zip", {});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().message(), "create backup archive " + (dir / "no" / "such" / "dir.zip").string());
}

}  // namespace
}  // namespace marlinde::backup
