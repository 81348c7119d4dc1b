/*
 * Checks how the four backup counts are read and which error a bad text gives. Object members are
 * matched by name, so their order is free, while array elements are taken by position. The text
 * overload reads a whole document and refuses anything after it. The reader overload takes one
 * value at the current position and leaves the rest to its caller, as the last test shows by
 * walking a larger object.
 */
#include "core/records/backup_counts_json.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/json_test_support.hpp"

namespace marlinde {
namespace {

using json::JsonErrorKind;
using testing::fails_with;

TEST(BackupCountsJsonTest, ReadsObjectAndArrayForms) {
    EXPECT_EQ(*deserialize_backup_archive_counts(R"({"spaces":0,"archivedSpaces":0,"items":0,"deletedItems":0})"),
              BackupArchiveCounts{});
    // Members come in another order than in the struct, and `items` holds the largest u64.
    EXPECT_EQ(*deserialize_backup_archive_counts(R"({"deletedItems":4,"items":18446744073709551615,"spaces":1,)"
                                                 R"("archivedSpaces":2})"),
              (BackupArchiveCounts{1, 2, 18446744073709551615ULL, 4}));
    EXPECT_EQ(*deserialize_backup_archive_counts("[1,2,3,4]"), (BackupArchiveCounts{1, 2, 3, 4}));
}

TEST(BackupCountsJsonTest, ReadingErrors) {
    struct Case {
        std::string text;
        JsonErrorKind error;
        std::vector<std::string> names;
    };
    // -1 is InvalidValue, but 18446744073709551616, one past the largest u64, is InvalidType.
    // [1,2,3] fails with 3, the zero-based position of the missing element. A fifth element is
    // never read as a count, so it is reported as trailing characters.
    const std::vector<Case> cases = {
        {R"({"spaces":1,"archivedSpaces":0,"items":-1,"deletedItems":0})",
         JsonErrorKind::InvalidValue,
         {"`-1`", "u64"}},
        {R"({"spaces":1,"archivedSpaces":0,"items":2.0,"deletedItems":0})", JsonErrorKind::InvalidType, {"u64"}},
        {R"({"spaces":1,"archivedSpaces":0,"items":"2","deletedItems":0})",
         JsonErrorKind::InvalidType,
         {"string \"2\""}},
        {R"({"spaces":1,"archivedSpaces":0,"items":null,"deletedItems":0})", JsonErrorKind::InvalidType, {"null"}},
        {R"({"spaces":1,"archivedSpaces":0,"items":18446744073709551616,"deletedItems":0})",
         JsonErrorKind::InvalidType,
         {"u64"}},
        {R"({"spaces":1,"archivedSpaces":0,"items":2})", JsonErrorKind::MissingMember, {"`deletedItems`"}},
        {R"({"archivedSpaces":0,"deletedItems":0})", JsonErrorKind::MissingMember, {"`spaces`"}},
        {R"({"spaces":1,"spaces":1,"archivedSpaces":0,"items":2,"deletedItems":0})",
         JsonErrorKind::DuplicateMember,
         {"`spaces`"}},
        {"[1,2,3]", JsonErrorKind::InvalidLength, {"3", "struct BackupArchiveCounts with 4 elements"}},
        {"[1,2,3,4,5]", JsonErrorKind::TrailingCharacters, {}},
        {"null", JsonErrorKind::InvalidType, {"struct BackupArchiveCounts"}},
        {"[1,2,3,4] x", JsonErrorKind::TrailingCharacters, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(fails_with(deserialize_backup_archive_counts(c.text), c.error, c.names));
    }
}

TEST(BackupCountsJsonTest, ReadsTheCountsMemberOfALargerDocument) {
    json::JsonTextReader reader(
        R"({"files":3,"counts":{"spaces":2,"archivedSpaces":1,"items":5,"deletedItems":0},"plaintext":true})");
    ASSERT_TRUE(reader.next_value());
    ASSERT_EQ(**reader.next_member(), "files");
    // The value of `files` has to be passed over before the next member name can be read.
    ASSERT_TRUE(reader.skip_value());
    ASSERT_EQ(**reader.next_member(), "counts");
    EXPECT_EQ(*deserialize_backup_archive_counts(reader), (BackupArchiveCounts{2, 1, 5, 0}));
    // Reading stopped right after the counts object, so the walk goes on with the next member.
    EXPECT_EQ(**reader.next_member(), "plaintext");
}

}  // namespace
}  // namespace marlinde
