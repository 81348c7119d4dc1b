/*
 * Runs the zip reader end to end on archives that are built by fixtures or by the zip program and
 * stored in a temporary directory. The tests go through read_all, which opens the file, parses the
 * central directory, drains the entries in that order and turns the first failure into one string
 * whose prefix names the stage. Tests can therefore compare plain names, contents and error text
 * instead of handling reader objects. The cases cover the accepted compression methods, directory
 * order, refused entries, truncated input and archives made by an outside tool.
 */
#include "backup/archive/zip_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "backup/testing/zip_fixture.hpp"
#include "core/testing/temp_dir.hpp"

namespace marlinde::backup::archive {
namespace {

using backup::testing::build_zip;
using backup::testing::entry;
using backup::testing::FixtureEntry;
using backup::testing::FixtureMethod;

// names and contents match by index. After a failure names can be one longer, because a name is
// recorded before its entry is opened.
struct Read {
    std::vector<std::string> names;
    std::vector<std::string> contents;
    std::optional<std::string> error;  // "open: ...", "directory: ...", "entry N: ..." or "read N: ..."
};

// A failing step ends the run but keeps what was collected so far. If the second of three entries
// fails its CRC-32, the result holds two names, one content and an error starting with "read 1: ".
Read read_all(const std::filesystem::path& path) {
    Read out;
    auto fd = open_for_reading(path);
    if (!fd) return {{}, {}, "open: " + fd.error().joined()};
    auto reader = ZipReader::open(std::move(*fd));
    if (!reader) return {{}, {}, "open: " + reader.error().joined()};
    auto directory = reader->read_directory();
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        out.names.push_back(directory.entries[i].name);
        auto stream = reader->open_entry(directory.entries[i]);
        if (!stream) return {out.names, out.contents, "entry " + std::to_string(i) + ": " + stream.error().joined()};
        std::string content;
        // Much smaller than the sample text, so a large entry takes at least 17 reads and the
        // stream has to carry its state from one call to the next.
        std::vector<std::uint8_t> buffer(7000);
        while (true) {
            auto n = stream->read(buffer);
            if (!n) return {out.names, out.contents, "read " + std::to_string(i) + ": " + n.error().joined()};
            // The stream checks CRC-32 and size before it reports 0, so leaving the loop any
            // earlier would miss a mismatch.
            if (*n == 0) break;
            content.append(reinterpret_cast<const char*>(buffer.data()), *n);
        }
        out.contents.push_back(std::move(content));
    }
    // A directory fault does not hide the entries parsed before it: they are read first, and a
    // failure in one of them is reported instead.
    if (directory.fault) out.error = "directory: " + directory.fault->joined();
    return out;
}

// 7919 shares no factor with 1000, so the numbers pass through all of 0 to 999 in scattered order
// (0, 919, 838, ...) before they repeat. The result is 114,450 bytes and the same on each call, so
// a test can call it again for the expected content.
std::string sample_text() {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    return text;
}

class ZipReaderTest : public ::testing::Test {
protected:
    // Every call uses the same path, so an archive must be read before the next one is written.
    std::filesystem::path write(const std::string& bytes) {
        auto path = dir_ / "a.zip";
        backup::testing::write_bytes(path, bytes);
        return path;
    }
    marlinde::testing::TempDir dir_;
};

TEST_F(ZipReaderTest, DecodesEveryMethodItSupports) {
    std::string text = sample_text();
    struct Case {
        const char* label;
        FixtureEntry entry;
    } cases[] = {
        {"stored", entry("s", text, FixtureMethod::Stored)},
        {"deflate", entry("d", text, FixtureMethod::Deflate)},
        {"zstd", entry("z", text, FixtureMethod::Zstandard)},
        {"xz", entry("x", text, FixtureMethod::Xz)},
        {"lzma with end marker", entry("l", text, FixtureMethod::Lzma)},
        {"empty deflate", entry("e", "", FixtureMethod::Deflate)},
        {"empty zstd", entry("ez", "", FixtureMethod::Zstandard)},
    };
    for (const auto& c : cases) {
        auto read = read_all(write(build_zip({c.entry})));
        // The message is evaluated only when the assertion fails, so read.error is dereferenced
        // only when it holds a value.
        ASSERT_FALSE(read.error) << c.label << ": " << *read.error;
        ASSERT_EQ(read.contents.size(), 1u) << c.label;
        EXPECT_EQ(read.contents[0], c.entry.content) << c.label;
    }
}

TEST_F(ZipReaderTest, VisitsEntriesInCentralDirectoryOrder) {
    // The second list holds the directory order as indexes into the first: 2, 0, 1 gives third,
    // first, second.
    auto read = read_all(write(build_zip({entry("first", "1"), entry("second", "2"), entry("third", "3")}, {2, 0, 1})));
    ASSERT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.names, (std::vector<std::string>{"third", "first", "second"}));
    EXPECT_EQ(read.contents, (std::vector<std::string>{"3", "1", "2"}));
}

TEST_F(ZipReaderTest, RefusesDamagedOrHostileEntries) {
    std::string text = sample_text();
    // An expected "entry 0" means open_entry must refuse before any content is read; "read 0"
    // means the fault shows only while decompressing or in the final checks. For example, "abc"
    // declared as 4 bytes opens normally and fails at its end with 3 against 4. The 0xff bytes
    // fail as Deflate because their first bits select the reserved block type 3.
    struct Case {
        const char* label;
        FixtureEntry entry;
        std::string expected;  // a prefix of Read::error
    } cases[] = {
        {"crc", {.name = "a", .content = text, .crc = 1234u}, "read 0: CRC-32 of the entry does not match"},
        {"zstd crc",
         {.name = "a", .content = text, .method = FixtureMethod::Zstandard, .crc = 1u},
         "read 0: CRC-32 of the entry does not match"},
        {"local name",
         {.name = "a.txt", .content = "x", .local_name = "b.txt"},
         "entry 0: local header name differs from the central directory"},
        {"offset",
         {.name = "a", .content = "x", .local_offset = 1u << 30},
         "entry 0: local header offset is out of range"},
        {"encrypted", {.name = "a", .content = "x", .flags = 1}, "entry 0: encrypted entries are not supported"},
        {"aes",
         {.name = "a", .content = "x", .raw_method = std::uint16_t{99}},
         "entry 0: encrypted entries are not supported"},
        {"bzip2",
         {.name = "a", .content = "x", .raw_method = std::uint16_t{12}},
         "entry 0: unsupported compression method 12"},
        {"declared smaller", {.name = "a", .content = text, .declared_size = 10u}, "read 0: entry holds"},
        {"declared larger",
         {.name = "a", .content = "abc", .method = FixtureMethod::Xz, .declared_size = 4u},
         "read 0: entry holds 3 bytes but declares 4"},
        {"garbage deflate",
         {.name = "a", .content = std::string(100, '\xff'), .raw_method = std::uint16_t{8}},
         "read 0: Deflate data is invalid"},
    };
    for (const auto& c : cases) {
        auto read = read_all(write(build_zip({c.entry})));
        // Must stop the test here, since the next line dereferences the error.
        ASSERT_TRUE(read.error) << c.label;
        EXPECT_TRUE(read.error->starts_with(c.expected)) << c.label << ": " << *read.error;
    }
}

TEST_F(ZipReaderTest, RefusesWhatIsNoArchiveOrIsTruncated) {
    auto good = build_zip({entry("a", sample_text())});
    EXPECT_TRUE(read_all(write("not a zip at all, just some text"))
                    .error->starts_with("open: not a zip archive: end of central directory not found"));
    // Cut inside the data: the directory's offsets now point past the file's end.
    auto cut = good.substr(0, 40) + good.substr(good.size() - 200);
    // The last 200 bytes still contain the end record (22 bytes without a comment), so the archive
    // is recognisable but its offsets are wrong. Any error is accepted, whichever stage finds it.
    auto read = read_all(write(cut));
    ASSERT_TRUE(read.error);
}

TEST_F(ZipReaderTest, ReadsArchivesOfTheZipProgramAndRefusesItsEncryption) {
    auto src = dir_ / "src";
    std::filesystem::create_directories(src / "assets" / "items" / "x");
    backup::testing::write_bytes(src / "manifest.json", "{}");
    backup::testing::write_bytes(src / "assets" / "items" / "x" / "a.bin", sample_text());
    // The archives go to the parent directory so that plain.zip does not pack itself. The last one
    // is fed through a pipe, so zip cannot know the size when it writes the local header. The &&
    // chain makes a failing step show up in the exit status checked below.
    std::string command = "cd '" + src.string() +
                          "' && zip -qr ../plain.zip . && zip -q -P secret ../enc.zip manifest.json"
                          " && printf streamed | zip -q ../fifo.zip -";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto plain = read_all(dir_ / "plain.zip");
    ASSERT_FALSE(plain.error) << *plain.error;
    // Searches instead of comparing whole lists, because zip -r also adds directory entries and
    // takes its order from the file system.
    EXPECT_NE(std::find(plain.names.begin(), plain.names.end(), "assets/items/x/a.bin"), plain.names.end());
    EXPECT_NE(std::find(plain.contents.begin(), plain.contents.end(), sample_text()), plain.contents.end());
    auto streamed = read_all(dir_ / "fifo.zip");  // sizes in a data descriptor after the content
    ASSERT_FALSE(streamed.error) << *streamed.error;
    EXPECT_EQ(streamed.contents, (std::vector<std::string>{"streamed"}));
    auto encrypted = read_all(dir_ / "enc.zip");
    ASSERT_TRUE(encrypted.error);
    EXPECT_EQ(*encrypted.error, "entry 0: encrypted entries are not supported");
}

}  // namespace
}  // namespace marlinde::backup::archive
