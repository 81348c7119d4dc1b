/*
 * Runs download_to_file against a scripted FakeHttpTransport and a real temporary directory, so
 * each test can check both the returned response and what is left on disk. The fake hands out its
 * outcomes in the order they were queued, so the calls in a test must follow that order. The
 * fixture shares one request, one fake and one target path, and the tests set the body cap
 * themselves where it matters.
 */
#include "net/file_download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/testing/temp_dir.hpp"
#include "net/testing/fake_http_transport.hpp"

namespace marlinde::net {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DownloadToFileTest : public ::testing::Test {
protected:
    HttpRequest request_{.url = "https://updates.example/stable/1.2.0/marlinde_1.2.0_amd64.deb"};
    testing::FakeHttpTransport fake_;
    marlinde::testing::TempDir dir_;
    fs::path target_ = dir_ / "package";
};

TEST_F(DownloadToFileTest, WritesAPrivateFileReplacingAnOldOne) {
    std::ofstream(target_) << "an older and much longer package";
    ::chmod(target_.c_str(), 0644);
    const std::string package(3 * mebibyte, 'p');
    // The 3 MiB body is above the default cap of 1 MiB and would be refused without this.
    request_.limits.max_body_bytes = max_update_download_bytes;
    fake_.reply(200, package);
    auto reply = download_to_file(fake_, request_, target_);
    ASSERT_TRUE(reply) << reply.error().joined();
    ASSERT_TRUE(reply->body) << reply->body.error().joined();
    EXPECT_EQ(*reply->body, "");
    EXPECT_EQ(read_file(target_), package);
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DownloadToFileTest, LeavesNoFileAfterAnErrorStatusOrABrokenBody) {
    // "not here" has 8 bytes and fits; "eleven byte" has 11, one too many.
    request_.limits.max_body_bytes = 10;
    fake_.reply(404, "not here");
    fake_.reply(200, "eleven byte");
    fake_.fail_body(200, Error("connection reset", ErrorKind::Offline));
    fake_.fail();

    auto missing = download_to_file(fake_, request_, target_);
    ASSERT_TRUE(missing && missing->body);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(*missing->body, "not here");
    EXPECT_FALSE(fs::exists(target_));

    // The rest of the script in order: a body over the cap, a body that breaks off, and no
    // response head. The first two fail in the body, the last fails the whole call.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto failed = download_to_file(fake_, request_, target_);
        EXPECT_TRUE(!failed || !failed->body);
        EXPECT_FALSE(fs::exists(target_));
    }
}

TEST_F(DownloadToFileTest, FailsBeforeSendingWhenTheFileCannotBeCreated) {
    auto reply = download_to_file(fake_, request_, dir_ / "no-such-dir" / "package");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), "create download file " + (dir_ / "no-such-dir" / "package").string());
    EXPECT_TRUE(fake_.requests().empty());
}

}  // namespace
}  // namespace marlinde::net
