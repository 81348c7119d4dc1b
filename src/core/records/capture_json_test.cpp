/*
 * Checks the JSON forms of capture modes, drafts and preferences in both directions. Drafts are
 * read from parsed values, while preferences are read from text and from parsed values, and most
 * preference cases run through both to show that they agree. They part where parsing has already
 * settled the matter, as with repeated members, or where an array is too long. The case tables
 * give the expected error kind and the pieces of text that fails_with is to look for.
 */
#include "core/records/capture_json.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/json_test_support.hpp"

namespace marlinde {
namespace {

using json::JsonErrorKind;
using testing::fails_with;
using testing::parsed;

// The accepted modes as the error lists them, in the order of the rows in the mode's EnumSpec.
const std::vector<std::string> kModeTexts = {"`screen`, `area`, `window`, `paste`, `file`"};

TEST(CaptureModeTest, TextReadingIsExact) {
    EXPECT_EQ(*deserialize_capture_mode("window"), CaptureMode::Window);
    // Case and surrounding spaces count, and the message repeats the text as it was given.
    for (std::string text : {"Area", "SCREEN", "", " file"}) {
        auto read = deserialize_capture_mode(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), "unknown capture mode: " + text);
    }
}

TEST(CaptureModeTest, ModeIsWrittenAsItsText) {
    EXPECT_EQ(json::write_text(std::vector{CaptureMode::Paste, CaptureMode::Screen}), R"(["paste","screen"])");
}

// The bytes contain `+`, `/` and `=`, which have to be written without escapes.
CaptureAssetDraft a_draft() {
    return {CaptureMode::Window, CaptureAssetKind::Image, "image/png", "", "iVBO+/=", 800, 600};
}

TEST(CaptureDraftJsonTest, WrittenAndReadBack) {
    const std::string text = serialize_capture_asset_draft(a_draft());
    EXPECT_EQ(text, R"({"mode":"window","kind":"image","mimeType":"image/png","originalFilename":"",)"
                    R"("bytesBase64":"iVBO+/=","width":800,"height":600})");
    CaptureAssetDraft file = a_draft();
    file.kind = CaptureAssetKind::File;
    file.original_filename = "notes.txt";
    // Including the start of the next member in the search shows that nothing is written between
    // `kind` and `mimeType`.
    EXPECT_NE(serialize_capture_asset_draft(file).find(R"("kind":"file","mimeType")"), std::string::npos);

    // The reader takes a list, so the two written drafts are joined into one array.
    const auto read =
        deserialize_capture_asset_draft_input(parsed("[" + text + "," + serialize_capture_asset_draft(file) + "]"));
    ASSERT_TRUE(read) << read.error().joined();
    EXPECT_EQ(*read, (std::vector<CaptureAssetDraftInput>{a_draft(), file}));
}

TEST(CaptureDraftJsonTest, ReadingRules) {
    struct Case {
        const char* label;
        std::string draft;
        // No value here means that the draft must be read successfully.
        std::optional<JsonErrorKind> error;
        std::vector<std::string> names;
    };
    // Leaves out `originalFilename`, so a case built on it gets the default unless it adds that
    // member itself.
    const std::string rest = R"("mimeType":"m","bytesBase64":"b","width":1,"height":2)";
    // With several members missing, the first in field order is named, so `kind` and not `height`.
    // A short array reports the position of the first required element it lacks: after three
    // values, position 3 is `originalFilename`, which has a default, so the error says 4. A long
    // array reports its full length, 8. Width and height have no lower bound, so -1 is read.
    const std::vector<Case> cases = {
        {"no originalFilename", R"({"mode":"area","kind":"file",)" + rest + "}", std::nullopt, {}},
        {"originalFilename null",
         R"({"mode":"area","kind":"file","originalFilename":null,)" + rest + "}",
         JsonErrorKind::InvalidType,
         {"null"}},
        {"kind video",
         R"({"mode":"area","kind":"video",)" + rest + "}",
         JsonErrorKind::UnknownValue,
         {"`video`", "`image` or `file`"}},
        {"mode Screen", R"({"mode":"Screen","kind":"file",)" + rest + "}", JsonErrorKind::UnknownValue, kModeTexts},
        {"width 1.5",
         R"({"mode":"area","kind":"file","mimeType":"m","bytesBase64":"b","width":1.5,"height":2})",
         JsonErrorKind::InvalidType,
         {"floating point", "i64"}},
        {"width -1",
         R"({"mode":"area","kind":"file","mimeType":"m","bytesBase64":"","width":-1,"height":0})",
         std::nullopt,
         {}},
        {"no kind nor height",
         R"({"mode":"area","mimeType":"m","bytesBase64":"b","width":1})",
         JsonErrorKind::MissingMember,
         {"`kind`"}},
        {"seven values", R"(["area","file","m","","b",1,2])", std::nullopt, {}},
        {"three values",
         R"(["area","file","m"])",
         JsonErrorKind::InvalidLength,
         {"4", "struct CaptureAssetDraftInput with 7 elements"}},
        {"eight values",
         R"(["area","file","m","","b",1,2,3])",
         JsonErrorKind::InvalidLength,
         {"8", "struct CaptureAssetDraftInput with 7 elements"}},
        {"not a record", R"("draft")", JsonErrorKind::InvalidType, {"struct CaptureAssetDraftInput"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto read = deserialize_capture_asset_draft_input(parsed("[" + c.draft + "]"));
        if (c.error) {
            EXPECT_TRUE(fails_with(read, *c.error, c.names));
        } else {
            ASSERT_TRUE(read) << read.error().joined();
            EXPECT_EQ(read->at(0).original_filename, "");
        }
    }
    // A draft outside an array is refused, even though the draft itself is well formed.
    EXPECT_TRUE(fails_with(deserialize_capture_asset_draft_input(parsed(serialize_capture_asset_draft(a_draft()))),
                           JsonErrorKind::InvalidType, {"object"}));
}

TEST(CapturePreferencesJsonTest, WrittenWithNullsForAbsentValues) {
    // Absent values are written as null and keep their place; dropping them would move later pins
    // to other slots.
    EXPECT_EQ(serialize_capture_preferences({CaptureMode::Area, std::nullopt, {std::nullopt, "space_a", std::nullopt}}),
              R"({"defaultMode":"area","lastSpaceId":null,"pinnedSpaceIds":[null,"space_a",null]})");
    EXPECT_EQ(serialize_capture_preferences({CaptureMode::File, "space_b", {}}),
              R"({"defaultMode":"file","lastSpaceId":"space_b","pinnedSpaceIds":[]})");
}

TEST(CapturePreferencesJsonTest, ReadingDefaults) {
    const CapturePreferences defaults{CaptureMode::Screen, "space_general", std::vector<std::optional<std::string>>(9)};
    // The same defaults apply whether members are missing from an object or elements from the end
    // of an array. The third text gives the mode as an object with one member named after the mode
    // and a null value, which reads like the plain text.
    for (const std::string text :
         {R"({"defaultMode":"screen"})", R"(["screen"])", R"( {"defaultMode":{"screen":null}} )"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(*deserialize_capture_preferences(text), defaults);
        EXPECT_EQ(*deserialize_capture_preferences(parsed(text)), defaults);
    }
    // Null is a given value, not a missing one, so "space_general" doesn't replace it. The array
    // form follows the same rule.
    auto null_last = deserialize_capture_preferences(R"({"defaultMode":"area","lastSpaceId":null})");
    ASSERT_TRUE(null_last);
    EXPECT_EQ(null_last->last_space_id, std::nullopt);
    EXPECT_EQ(deserialize_capture_preferences(R"(["area",null])")->last_space_id, std::nullopt);

    const std::string twelve = R"({"defaultMode":"area","lastSpaceId":"s","pinnedSpaceIds":[)"
                               R"("a",null,"b",null,null,null,null,null,null,null,null,"c"]})";
    // Nine is only the length of the default list: twelve slots are kept, nulls included, and
    // written back unchanged.
    auto long_list = deserialize_capture_preferences(twelve);
    ASSERT_TRUE(long_list);
    EXPECT_EQ(long_list->pinned_space_ids.size(), 12u);
    EXPECT_EQ(serialize_capture_preferences(*long_list), twelve);
}

TEST(CapturePreferencesJsonTest, ReadingErrors) {
    struct Case {
        std::string text;
        JsonErrorKind error;
        std::vector<std::string> names;
        // Set for cases that are checked through the text overload alone, since their error lies
        // in the text itself.
        bool text_only = false;
    };
    // The empty array fails at position 0 because `defaultMode` has no default; the other two
    // members could have been left out.
    const std::vector<Case> cases = {
        {R"({"lastSpaceId":"s","pinnedSpaceIds":[]})", JsonErrorKind::MissingMember, {"`defaultMode`"}},
        {R"({"defaultMode":"Area"})", JsonErrorKind::UnknownValue, kModeTexts},
        {R"({"defaultMode":"area","pinnedSpaceIds":null})", JsonErrorKind::InvalidType, {"null"}},
        {R"({"defaultMode":"area","pinnedSpaceIds":[1]})", JsonErrorKind::InvalidType, {"integer `1`"}},
        {R"({"defaultMode":"area","lastSpaceId":7})", JsonErrorKind::InvalidType, {"integer `7`"}},
        {R"([])", JsonErrorKind::InvalidLength, {"0", "struct CapturePreferences with 3 elements"}},
        {R"(null)", JsonErrorKind::InvalidType, {"struct CapturePreferences"}},
        {R"({"defaultMode":"area","defaultMode":"area"})", JsonErrorKind::DuplicateMember, {"`defaultMode`"}, true},
        {R"({"defaultMode":"area"} {})", JsonErrorKind::TrailingCharacters, {}, true},
        {R"(["area","s",[],"more"])", JsonErrorKind::TrailingCharacters, {}, true},
        {R"({"defaultMode":"area")", JsonErrorKind::Syntax, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(fails_with(deserialize_capture_preferences(c.text), c.error, c.names));
        if (!c.text_only) {
            EXPECT_TRUE(fails_with(deserialize_capture_preferences(parsed(c.text)), c.error, c.names));
        }
    }
    // A parsed array knows its length, so the extra element gives InvalidLength with 4, where the
    // text reader reports TrailingCharacters.
    EXPECT_TRUE(fails_with(deserialize_capture_preferences(parsed(R"(["area","s",[],"more"])")),
                           JsonErrorKind::InvalidLength, {"4"}));
}

}  // namespace
}  // namespace marlinde
