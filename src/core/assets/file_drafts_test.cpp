/*
 * Exercises both ways of making an attachment draft, from a path and from Base64 text, against
 * real files in a temporary directory. The accepted cases compare the draft's fields, and the
 * refused ones compare the exact message, since that text reaches the user. Size limits are tested
 * on both sides of the boundary, for file bytes as well as for the length of the text.
 */
#include "core/assets/file_drafts.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/assets/base64.hpp"
#include "core/testing/asset_test_support.hpp"

namespace marlinde {
namespace {

using testing::bytes_of;
using testing::TempDir;

// Extends an empty file to the wanted size without writing its content; the gap reads back as
// zeros. The assertions leave only this helper, not the test that calls it.
void sized_file(const std::filesystem::path& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(FileDraftTest, DraftFromAPathCarriesNameTypeAndContent) {
    TempDir tmp;
    testing::write_file(tmp / "Shot.PNG", testing::png_bytes(3, 3));
    auto draft = execute_prepare_capture_asset_from_file((tmp / "Shot.PNG").string());
    ASSERT_TRUE(draft) << draft.error().joined();
    EXPECT_EQ(draft->mode, CaptureMode::File);
    EXPECT_EQ(draft->kind, CaptureAssetKind::File);
    // The capitals in ".PNG" do not hinder the type lookup, while the name itself keeps them.
    EXPECT_EQ(draft->mime_type, "image/png");
    EXPECT_EQ(draft->original_filename, "Shot.PNG");
    EXPECT_EQ(draft->bytes_base64, encode_base64(testing::png_bytes(3, 3)));
    EXPECT_EQ(draft->width, 0);
    EXPECT_EQ(draft->height, 0);

    // An empty file is accepted at this stage and gives an empty text.
    testing::write_file(tmp / "empty.txt", {});
    auto empty = execute_prepare_capture_asset_from_file((tmp / "empty.txt").string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bytes_base64, "");
}

TEST(FileDraftTest, SizeLimitFromThePath) {
    TempDir tmp;
    sized_file(tmp / "limit.bin", 26'214'400);
    sized_file(tmp / "over.bin", 26'214'401);
    auto at_limit = execute_prepare_capture_asset_from_file((tmp / "limit.bin").string());
    ASSERT_TRUE(at_limit);
    // Base64 turns every started group of 3 bytes into 4 characters: 26,214,400 bytes make
    // 8,738,134 groups and so 34,952,536 characters.
    EXPECT_EQ(at_limit->bytes_base64.size(), 34'952'536u);
    EXPECT_EQ(execute_prepare_capture_asset_from_file((tmp / "over.bin").string()).error().message(),
              "attachment exceeds 25 MiB limit");
}

// Opening a FIFO for reading without O_NONBLOCK would hang this test, as nobody writes to it, and
// /dev/zero would never reach an end. The link points to a perfectly readable file and is refused
// all the same. The last three paths yield no file name, so they fail before any file is looked
// at.
TEST(FileDraftTest, OnlyRegularFilesAreReadAndNothingBlocks) {
    TempDir tmp;
    testing::write_file(tmp / "real.txt", bytes_of("x"));
    std::filesystem::create_symlink(tmp / "real.txt", tmp / "link.txt");
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(tmp / "folder");
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {(tmp / "link.txt").string(), "only regular files can be attached"},
        {(tmp / "pipe").string(), "only regular files can be attached"},
        {(tmp / "folder").string(), "only regular files can be attached"},
        {"/dev/zero", "only regular files can be attached"},
        {(tmp / "missing.txt").string(), "open attachment: No such file or directory"},
        {"", "could not read a filename from "},
        {"/", "could not read a filename from /"},
        {(tmp / "folder/..").string(), "could not read a filename from " + (tmp / "folder/..").string()},
    };
    for (const auto& c : cases) {
        auto result = execute_prepare_capture_asset_from_file(c.path);
        ASSERT_FALSE(result) << c.path;
        // Comparing the whole chain also shows that the error is a single text with no cause
        // beneath it.
        EXPECT_EQ(result.error().chain(), std::vector<std::string>{c.message}) << c.path;
    }
}

TEST(FileDraftTest, DraftFromBase64Text) {
    // Blanks and the tab around the name are trimmed before the type is looked up, otherwise the
    // extension would not be a clean ".pdf".
    auto draft = execute_prepare_capture_asset_from_file_bytes("JVBERg==", "  a.pdf \t");
    ASSERT_TRUE(draft) << draft.error().joined();
    EXPECT_EQ(draft->original_filename, "a.pdf");
    EXPECT_EQ(draft->mime_type, "application/pdf");
    EXPECT_EQ(draft->bytes_base64, "JVBERg==");
    EXPECT_EQ(draft->mode, CaptureMode::File);
    EXPECT_EQ(draft->kind, CaptureAssetKind::File);

    // A name of blanks counts as missing and is replaced. The replacement has no extension, which
    // leads to the generic type.
    auto blank = execute_prepare_capture_asset_from_file_bytes("", "   ");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->original_filename, "pasted-file");
    EXPECT_EQ(blank->mime_type, "application/octet-stream");

    // A separator in the name is no obstacle here; it is the validation of the finished draft that
    // refuses such names.
    auto nested = execute_prepare_capture_asset_from_file_bytes("", "folder/a.png");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->original_filename, "folder/a.png");
    EXPECT_EQ(nested->mime_type, "image/png");

    // Strict decoding tolerates neither line breaks nor blanks nor missing padding.
    for (std::string text : {"JVBE\nRg==", "JVBE Rg==", "JVBERg"}) {
        auto refused = execute_prepare_capture_asset_from_file_bytes(text, "a.pdf");
        ASSERT_FALSE(refused) << text;
        EXPECT_TRUE(refused.error().message().starts_with("decode pasted file bytes: ")) << refused.error().message();
        // Some reason has to follow the fixed prefix; its wording is left open.
        EXPECT_GT(refused.error().message().size(), std::string("decode pasted file bytes: ").size());
    }
}

TEST(FileDraftTest, Base64SizeLimits) {
    std::string at_limit = encode_base64(Bytes(26'214'400, 0));
    ASSERT_EQ(at_limit.size(), kAttachmentBase64Limit);
    EXPECT_TRUE(execute_prepare_capture_asset_from_file_bytes(at_limit, "big.bin"));
    // Longer text is refused by its length, before it is looked at.
    std::string longer(kAttachmentBase64Limit + 1, '*');
    // An asterisk is outside the Base64 alphabet, so decoding would have produced a different
    // message. Getting the size message shows that the length was checked first.
    EXPECT_EQ(execute_prepare_capture_asset_from_file_bytes(longer, "big.bin").error().message(),
              "attachment exceeds 25 MiB limit");
    // Full quanta of the same length decode to two bytes more than allowed.
    std::string over(kAttachmentBase64Limit, 'A');
    // 8,738,134 groups without padding give 26,214,402 bytes. The text passes the length check and
    // is caught only after decoding.
    EXPECT_EQ(execute_prepare_capture_asset_from_file_bytes(over, "big.bin").error().message(),
              "attachment exceeds 25 MiB limit");
}

}  // namespace
}  // namespace marlinde
