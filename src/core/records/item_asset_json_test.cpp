/*
 * Checks the two JSON forms of an item asset: the text form in declaration order and the generic
 * value form in name order. Both are read back by matching names, so either order gives the same
 * asset. Most rules are tested by changing one good asset and reading it as text and as a value.
 * The later tests cover where the two readers differ, the array form, and reading from the middle
 * of a larger document.
 */
#include "core/records/item_asset_json.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/json_test_support.hpp"

namespace marlinde {
namespace {

using json::JsonErrorKind;
using testing::fails_with;
using testing::parsed;

// The quotes in the filename exercise escaping, and the negative height shows that sizes are
// carried without a range check.
ItemAsset sample_asset() {
    return {"asset_1",
            "item_1",
            "image",
            CaptureMode::Area,
            "image/png",
            "shot \"1\".png",
            "assets/items/item_1/a.png",
            2048,
            "ab12",
            640,
            -480,
            "2024-01-02T03:04:05+00:00"};
}

// Has to match sample_asset member by member; several tests read it or cut it apart.
const std::string kTextForm =
    R"({"id":"asset_1","itemId":"item_1","kind":"image","captureMode":"area","mimeType":"image/png",)"
    R"("filename":"shot \"1\".png","relativePath":"assets/items/item_1/a.png","sizeBytes":2048,"sha256":"ab12",)"
    R"("width":640,"height":-480,"createdAt":"2024-01-02T03:04:05+00:00"})";

// Writes the list as a member of an object, optionally after another member, to check the comma
// between them.
std::string assets_member(const std::vector<ItemAsset>& assets, bool after_other_member) {
    std::string out;
    json::JsonObjectWriter item(out);
    if (after_other_member) item.string("id", "item_1");
    json::write(assets, item.member("assets"));
    // Adds the closing brace, so it has to come before `out` is returned.
    item.close();
    return out;
}

TEST(ItemAssetJsonTest, TextFormIsCompactInDeclarationOrder) {
    EXPECT_EQ(assets_member({sample_asset()}, false), R"({"assets":[)" + kTextForm + "]}");
    EXPECT_EQ(assets_member({sample_asset(), sample_asset()}, true),
              R"({"id":"item_1","assets":[)" + kTextForm + "," + kTextForm + "]}");
    // An empty list is still written as [], not left out.
    EXPECT_EQ(assets_member({}, true), R"({"id":"item_1","assets":[]})");
}

TEST(ItemAssetJsonTest, ValueFormIsWrittenInNameOrderAndBothFormsReadBack) {
    // nlohmann::json keeps object members sorted by name, which is why `captureMode` comes first
    // here and `id` fifth.
    const std::string value_text = json::to_compact_json(item_asset_to_json_value(sample_asset()));
    EXPECT_EQ(value_text,
              R"({"captureMode":"area","createdAt":"2024-01-02T03:04:05+00:00","filename":"shot \"1\".png",)"
              R"("height":-480,"id":"asset_1","itemId":"item_1","kind":"image","mimeType":"image/png",)"
              R"("relativePath":"assets/items/item_1/a.png","sha256":"ab12","sizeBytes":2048,"width":640})");
    const std::vector<ItemAsset> expected{sample_asset()};
    EXPECT_EQ(*deserialize_item_asset("[" + kTextForm + "]"), expected);
    EXPECT_EQ(*deserialize_item_asset("[" + value_text + "]"), expected);
    EXPECT_EQ(*deserialize_item_asset_value(item_assets_to_json_value(expected)), expected);
    // An empty list has to give an array; a default-constructed JSON value would be null.
    EXPECT_EQ(item_assets_to_json_value({}), nlohmann::json::array());
    EXPECT_EQ(json_string_value("a\"b"), nlohmann::json("a\"b"));
}

TEST(ItemAssetJsonTest, ReadingRules) {
    struct Case {
        const char* label;
        // Alters a fresh copy of the good asset before it is read.
        std::function<void(nlohmann::json&)> change;
        std::optional<JsonErrorKind> error;
        std::vector<std::string> names;
    };
    // Names are case-sensitive, and unknown members are ignored. A number with a fraction or an
    // exponent is refused even when it is whole, such as 12.0. 9223372036854775808 is one past the
    // largest i64, so it is an integer with an InvalidValue. When two members are missing, the
    // error names the one that comes first in the description.
    const std::vector<Case> cases = {
        {"no height", [](auto& a) { a.erase("height"); }, JsonErrorKind::MissingMember, {"`height`"}},
        {"no id nor createdAt",
         [](auto& a) {
             a.erase("id");
             a.erase("createdAt");
         },
         JsonErrorKind::MissingMember,
         {"`id`"}},
        {"width null", [](auto& a) { a["width"] = nullptr; }, JsonErrorKind::InvalidType, {"null", "i64"}},
        {"Id for id",
         [](auto& a) {
             // The copy has to come before the erase: afterwards a["id"] would insert the member
             // again as null.
             a["Id"] = a["id"];
             a.erase("id");
         },
         JsonErrorKind::MissingMember,
         {"`id`"}},
        {"itemid for itemId",
         [](auto& a) {
             a["itemid"] = a["itemId"];
             a.erase("itemId");
         },
         JsonErrorKind::MissingMember,
         {"`itemId`"}},
        {"extra members",
         [](auto& a) {
             a["extra"] = {{"x", {1, 2}}};
             a["more"] = nullptr;
         },
         std::nullopt,
         {}},
        {"kind video", [](auto& a) { a["kind"] = "video"; }, std::nullopt, {}},
        {"kind empty", [](auto& a) { a["kind"] = ""; }, std::nullopt, {}},
        {"captureMode video",
         [](auto& a) { a["captureMode"] = "video"; },
         JsonErrorKind::UnknownValue,
         {"`video`", "`screen`, `area`, `window`, `paste`, `file`"}},
        {"sizeBytes 12.0", [](auto& a) { a["sizeBytes"] = 12.0; }, JsonErrorKind::InvalidType, {"i64"}},
        {"sizeBytes 1e3", [](auto& a) { a["sizeBytes"] = 1e3; }, JsonErrorKind::InvalidType, {"i64"}},
        {"sizeBytes -5", [](auto& a) { a["sizeBytes"] = -5; }, std::nullopt, {}},
        {"sizeBytes too big",
         [](auto& a) { a["sizeBytes"] = 9223372036854775808ULL; },
         JsonErrorKind::InvalidValue,
         {"`9223372036854775808`"}},
        {"mimeType number", [](auto& a) { a["mimeType"] = 1; }, JsonErrorKind::InvalidType, {"integer `1`"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        nlohmann::json asset = item_asset_to_json_value(sample_asset());
        c.change(asset);
        const nlohmann::json list = nlohmann::json::array({asset});
        // The dumped text is in name order too, so both readers meet the members in the same order
        // and must report the same error.
        const auto from_text = deserialize_item_asset(list.dump());
        const auto from_value = deserialize_item_asset_value(list);
        // Pointers avoid copying the two results into the list.
        for (const auto* read : {&from_text, &from_value}) {
            if (c.error) {
                EXPECT_TRUE(fails_with(*read, *c.error, c.names));
            } else {
                ASSERT_TRUE(*read) << read->error().joined();
                const nlohmann::json written = parsed(json::write_text(**read)).at(0);
                // Kept in a variable because items() only refers to its object, and a temporary
                // would be gone before the loop body runs. It also limits the comparison to the
                // twelve known names, since extra members aren't written back.
                const nlohmann::json members = item_asset_to_json_value(sample_asset());
                for (const auto& [name, value] : members.items())
                    EXPECT_EQ(written.at(name), asset.at(name)) << name << " written back unchanged";
            }
        }
    }
}

TEST(ItemAssetJsonTest, ArrayFormAndListShape) {
    const std::string twelve =
        R"(["asset_1","item_1","image","area","image/png","shot \"1\".png","assets/items/item_1/a.png",2048,)"
        R"("ab12",640,-480,"2024-01-02T03:04:05+00:00"])";
    EXPECT_EQ(*deserialize_item_asset("[" + twelve + "]"), std::vector<ItemAsset>{sample_asset()});
    // The last comma stands before `createdAt`, whose text contains none, so the cut removes
    // exactly that element. Positions 0 to 10 remain, and the error names 11.
    const std::string eleven = twelve.substr(0, twelve.rfind(',')) + "]";
    EXPECT_TRUE(fails_with(deserialize_item_asset("[" + eleven + "]"), JsonErrorKind::InvalidLength,
                           {"11", "struct ItemAsset with 12 elements"}));
    EXPECT_TRUE(deserialize_item_asset("[]")->empty());
    EXPECT_TRUE(fails_with(deserialize_item_asset("null"), JsonErrorKind::InvalidType, {"null"}));
    // A lone asset object isn't taken as a list of one.
    EXPECT_TRUE(fails_with(deserialize_item_asset_value(parsed(kTextForm)), JsonErrorKind::InvalidType, {"object"}));
    EXPECT_TRUE(fails_with(deserialize_item_asset("[7]"), JsonErrorKind::InvalidType, {"struct ItemAsset"}));
}

TEST(ItemAssetJsonTest, TextReaderMeetsMembersInTextOrderValueReaderInNameOrder) {
    // Both members are bad, so the error shows which was met first. The text reader stops at
    // `width` when the text puts it first. Parsing sorts the members, so the value reader meets
    // `captureMode` first for either text.
    const std::string mode_first = R"([{"captureMode":"video","width":null}])";
    const std::string width_first = R"([{"width":null,"captureMode":"video"}])";
    EXPECT_TRUE(fails_with(deserialize_item_asset(mode_first), JsonErrorKind::UnknownValue, {"`video`"}));
    EXPECT_TRUE(fails_with(deserialize_item_asset_value(parsed(mode_first)), JsonErrorKind::UnknownValue));
    EXPECT_TRUE(fails_with(deserialize_item_asset(width_first), JsonErrorKind::InvalidType, {"null"}));
    EXPECT_TRUE(fails_with(deserialize_item_asset_value(parsed(width_first)), JsonErrorKind::UnknownValue));

    // Drops the closing brace to append a second `id`, then closes the object again.
    const std::string repeated = "[" + kTextForm.substr(0, kTextForm.size() - 1) + R"(,"id":"asset_1"}])";
    EXPECT_TRUE(fails_with(deserialize_item_asset(repeated), JsonErrorKind::DuplicateMember, {"`id`"}));
    // The parsed object holds `id` only once, so there is no repetition left to report.
    EXPECT_TRUE(deserialize_item_asset_value(parsed(repeated)));
}

TEST(ItemAssetJsonTest, ReadsAtTheReadersPosition) {
    const std::string text = R"({"assets":[)" + kTextForm + R"(],"after":1})";
    json::JsonTextReader reader(text);
    ASSERT_TRUE(reader.next_value());
    ASSERT_EQ(**reader.next_member(), "assets");
    EXPECT_EQ(*deserialize_item_asset(reader), std::vector<ItemAsset>{sample_asset()});
    // The list reader consumed just the array, so the outer object can be read on from there.
    ASSERT_EQ(**reader.next_member(), "after");
}

}  // namespace
}  // namespace marlinde
