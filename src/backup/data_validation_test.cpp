/*
 * Runs validate_backup_data over a table of cases, each a small change to a fresh copy of the same
 * sample data and the exact message expected from it. Many of the changes break several rules at
 * once, so the table also fixes the order in which the rules are applied. Moving a check in the
 * validator can therefore fail a case even though the same documents are still refused.
 */
#include "backup/data_validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "backup/testing/zip_fixture.hpp"

namespace marlinde::backup {
namespace {

// A record that meets all the image rules for the given item, for a case to spoil in one place.
// The path is built from item.id: "item_1" gives "assets/items/item_1/shot.png". A case that
// changes the item's id must do so before calling this.
ItemAsset image_asset(const ConsumableItem& item) {
    ItemAsset asset = testing::file_asset(item, "asset_img", "png bytes");
    asset.kind = "image";
    asset.mime_type = "image/png";
    asset.filename = "shot.png";
    asset.relative_path = "assets/items/" + item.id + "/shot.png";
    asset.width = 10;
    asset.height = 10;
    return asset;
}

TEST(BackupDataValidation, FirstBrokenRuleWins) {
    using Change = std::function<void(BackupArchiveData&)>;
    // An active type without an archive time; the cases about archiving set those two fields
    // themselves.
    auto type = [](std::string id, std::string name) {
        return SpaceType{std::move(id), std::move(name), 10, SpaceStatus::Active, false, "t", "t", std::nullopt};
    };
    // The default is a system type, so the space resolves without the backup listing any type.
    auto space = [](std::string id, std::string name, std::string type_id = "space_type_other") {
        return Space{std::move(id), std::move(name), std::move(type_id), SpaceStatus::Active, false, "t",
                     "t",           std::nullopt};
    };
    // The change is applied to the sample data before validation, and the label is printed when
    // the case fails.
    struct Case {
        const char* label;
        Change change;
        const char* message;  // null: passes
    } cases[] = {
        {"schema 3", [](auto&) {}, nullptr},
        {"schema 4", [](auto& d) { d.schema_version = 4; },
         "backup json schema version 4 requires a newer Marlinde client"},
        {"schema 0", [](auto& d) { d.schema_version = 0; }, "backup json schema version is invalid"},
        {"duplicate type",
         [&](auto& d) {
             // The names differ, which shows that the id alone decides what a duplicate is.
             d.space_types = {type("t1", "A"), type("t1", "B")};
         },
         "backup contains duplicate space type id: t1"},
        {"blank type name", [&](auto& d) { d.space_types = {type("t1", " \t")}; },
         "backup contains invalid space type metadata"},
        {"archived type without time",
         [&](auto& d) {
             d.space_types = {type("t1", "A")};
             // archived_at is still empty here, and an archived type needs it.
             d.space_types[0].status = SpaceStatus::Archived;
         },
         "backup archived space type t1 is missing archivedAt"},
        {"archived type with time",
         [&](auto& d) {
             d.space_types = {type("t1", "A")};
             d.space_types[0].status = SpaceStatus::Archived;
             // The value is not parsed by the validator; being present is enough.
             d.space_types[0].archived_at = "t";
         },
         nullptr},
        {"system type unlisted", [&](auto& d) { d.spaces.push_back(space("s", "S", "space_type_travel")); }, nullptr},
        {"missing type", [&](auto& d) { d.spaces.push_back(space("s", "S", "space_type_nope")); },
         "backup space s references missing space type space_type_nope"},
        {"no general",
         [](auto& d) {
             // The count of General spaces is checked before the items are visited, so this
             // message comes first.
             d.spaces.clear();
             d.items.clear();
         },
         "backup must contain exactly one General space"},
        {"general archived", [](auto& d) { d.spaces[0].status = SpaceStatus::Archived; },
         "backup General space must be active"},
        {"general lower case", [](auto& d) { d.spaces[0].name = "general"; },
         "backup General space has invalid metadata"},
        {"general not system", [](auto& d) { d.spaces[0].is_system = false; },
         "backup General space has invalid metadata"},
        {"two generals", [](auto& d) { d.spaces.push_back(d.spaces[0]); },
         "backup contains duplicate space id: space_general"},
        {"duplicate item", [](auto& d) { d.items.push_back(d.items[0]); }, "backup contains duplicate item id: item_1"},
        {"missing space", [](auto& d) { d.items[0].space_id = "space_x"; },
         "backup item item_1 references missing space space_x"},
        {"item in archived space",
         [&](auto& d) {
             // The item loop looks up the id of the space and not its status, so the item is
             // accepted.
             d.spaces.push_back(space("s", "S"));
             d.spaces[1].status = SpaceStatus::Archived;
             d.items[0].space_id = "s";
         },
         nullptr},
        {"body format", [](auto& d) { d.items[0].body_format = "Markdown"; },
         "backup item item_1 has invalid body format"},
        {"deleted without time", [](auto& d) { d.items[0].status = ItemStatus::Deleted; },
         "backup deleted item item_1 is missing deletedAt"},
        {"shared asset id",
         [](auto& d) {
             // The two paths differ because they contain the item ids, leaving the repeated id as
             // the fault, found across two items.
             d.items[0].assets = {testing::file_asset(d.items[0], "a", "x")};
             d.items[1].assets = {testing::file_asset(d.items[1], "a", "x")};
         },
         "backup contains duplicate asset id: a"},
        {"shared asset path",
         [](auto& d) {
             d.items[0].assets = {testing::file_asset(d.items[0], "a", "x"), testing::file_asset(d.items[0], "b", "x")};
             // Asset "b" now also breaks the rule that a file is stored under its own id, but the
             // duplicate path is tested earlier and gives the message.
             d.items[0].assets[1].relative_path = d.items[0].assets[0].relative_path;
         },
         "backup contains duplicate asset path: assets/items/item_1/a.bin"},
        {"asset of another item",
         [](auto& d) {
             // The record is made for the second item and attached to the first. Its size is made
             // invalid as well, to show that ownership is checked before size.
             d.items[0].assets = {testing::file_asset(d.items[1], "a", "x")};
             d.items[0].assets[0].size_bytes = 0;
         },
         "backup asset a references item item_2 but is attached to item_1"},
        {"image at the size limit",
         [](auto& d) {
             d.items[0].assets = {image_asset(d.items[0])};
             // Exactly 25 x 1024 x 1024 bytes, the largest size accepted.
             d.items[0].assets[0].size_bytes = 26214400;
         },
         nullptr},
        {"image above the size limit",
         [](auto& d) {
             d.items[0].assets = {image_asset(d.items[0])};
             // One byte over the limit, so together with the case above it pins the boundary.
             d.items[0].assets[0].size_bytes = 26214401;
         },
         "backup asset asset_img has invalid size"},
        {"empty asset",
         [](auto& d) {
             d.items[0].assets = {image_asset(d.items[0])};
             // The smallest size accepted is 1.
             d.items[0].assets[0].size_bytes = 0;
         },
         "backup asset asset_img has invalid size"},
        {"zero width",
         [](auto& d) {
             d.items[0].assets = {image_asset(d.items[0])};
             // The dimensions are the first thing validate_image looks at.
             d.items[0].assets[0].width = 0;
         },
         "backup asset asset_img has invalid dimensions"},
        {"gif",
         [](auto& d) {
             d.items[0].assets = {image_asset(d.items[0])};
             // The name still ends in ".png", but the type is looked up before the name is
             // compared with it.
             d.items[0].assets[0].mime_type = "image/gif";
         },
         "backup asset asset_img has unsupported mime type image/gif"},
        {"jpeg name",
         [](auto& d) {
             auto a = image_asset(d.items[0]);
             a.mime_type = "image/jpeg";
             // The extension kept for JPEG images is not "jpeg", so the name is refused. The path
             // no longer fits the name either, but that is tested later.
             a.filename = "a.jpeg";
             d.items[0].assets = {a};
         },
         "backup asset asset_img filename does not match mime type"},
        {"capital extension",
         [](auto& d) {
             auto a = image_asset(d.items[0]);
             // The ending is compared with its case, so ".PNG" is not ".png".
             a.filename = "photo.PNG";
             d.items[0].assets = {a};
         },
         "backup asset asset_img filename does not match mime type"},
        {"image path",
         [](auto& d) {
             auto a = image_asset(d.items[0]);
             // The file name is still "shot.png", and an image's path must end in exactly that
             // name.
             a.relative_path = "assets/items/item_1/other.png";
             d.items[0].assets = {a};
         },
         "backup asset asset_img has invalid relative path"},
        {"file name with blanks",
         [](auto& d) {
             auto a = testing::file_asset(d.items[0], "a", "x");
             // Blanks at the ends are trimmed before the name is judged. The path keeps the name
             // made from the asset id, since a file's path does not depend on its file name.
             a.filename = " report.pdf ";
             d.items[0].assets = {a};
         },
         nullptr},
        {"file name with folder",
         [](auto& d) {
             auto a = testing::file_asset(d.items[0], "a", "x");
             // The slash makes this more than one path component.
             a.filename = "docs/report.pdf";
             d.items[0].assets = {a};
         },
         "backup asset a has an invalid filename"},
        {"file name dotdot",
         [](auto& d) {
             auto a = testing::file_asset(d.items[0], "a", "x");
             // Contains no separator, so it needs the rule of its own for "." and "..".
             a.filename = "..";
             d.items[0].assets = {a};
         },
         "backup asset a has an invalid filename"},
        {"file path without extension",
         [](auto& d) {
             auto a = testing::file_asset(d.items[0], "a", "x");
             // With no dot in the last part, all of "a" is compared with the id.
             a.relative_path = "assets/items/item_1/a";
             d.items[0].assets = {a};
         },
         nullptr},
        {"file path copy",
         [](auto& d) {
             auto a = testing::file_asset(d.items[0], "a", "x");
             // The part before the first dot is "a-copy", not "a"; sharing a beginning with the id
             // is not enough.
             a.relative_path = "assets/items/item_1/a-copy.pdf";
             d.items[0].assets = {a};
         },
         "backup asset a has invalid relative path"},
        {"file path folder",
         [](auto& d) {
             auto a = testing::file_asset(d.items[0], "a", "x");
             // What follows the item's folder is "sub/a.pdf", and a further slash is refused even
             // though the last part would match the id.
             a.relative_path = "assets/items/item_1/sub/a.pdf";
             d.items[0].assets = {a};
         },
         "backup asset a has invalid relative path"},
        {"unknown kind",
         [](auto& d) {
             auto a = testing::file_asset(d.items[0], "a", "x");
             // Ownership and size are in order, so the record gets as far as the choice by kind.
             a.kind = "video";
             d.items[0].assets = {a};
         },
         "backup asset a has unsupported kind video"},
        // Two records naming one file through "." or an empty part: refused
        // as unsafe before the paths are compared.
        {"aliased path through an item id with a dot part",
         [](auto& d) {
             d.items[0].assets = {image_asset(d.items[0])};
             // Set before the asset is built so that the dot part ends up in its path, which names
             // the same file as the first item's image.
             d.items[1].id = "item_1/.";
             d.items[1].assets = {image_asset(d.items[1])};
             // Without a different id the duplicate id would be reported before the path is looked
             // at.
             d.items[1].assets[0].id = "asset_img2";
         },
         "backup archive contains unsafe entry path: assets/items/item_1/./shot.png"},
        {"aliased path through an empty part",
         [](auto& d) {
             d.items[0].assets = {image_asset(d.items[0])};
             // The slash at the end of the id meets the one added after it, giving the empty part
             // in "item_1//shot.png".
             d.items[1].id = "item_1/";
             d.items[1].assets = {image_asset(d.items[1])};
             d.items[1].assets[0].id = "asset_img2";
         },
         "backup archive contains unsafe entry path: assets/items/item_1//shot.png"},
        {"aliased path within one item",
         [](auto& d) {
             auto second = image_asset(d.items[0]);
             second.id = "asset_img2";
             // The path equals the item's folder plus this file name and the ending is right, so
             // the image rules alone would accept the record; the entry path rule has to stop it.
             second.filename = "./shot.png";
             second.relative_path = "assets/items/item_1/./shot.png";
             d.items[0].assets = {image_asset(d.items[0]), second};
         },
         "backup archive contains unsafe entry path: assets/items/item_1/./shot.png"},
        {"unsafe item id",
         [](auto& d) {
             // The stored path agrees with the item id and the asset id, so again only the entry
             // path rule refuses it.
             d.items[0].id = "..";
             auto a = testing::file_asset(d.items[0], "a", "x");
             d.items[0].assets = {a};
         },
         "backup archive contains unsafe entry path: assets/items/../a.bin"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so no change carries over into the next one.
        auto data = testing::sample_backup_data({"one", "two"});
        c.change(data);
        auto checked = validate_backup_data(data);
        if (!c.message) {
            EXPECT_TRUE(checked) << c.label << ": " << checked.error().message();
            continue;
        }
        // Ends the whole test when a case passes unexpectedly, because the next line reads an
        // error that would not exist.
        ASSERT_FALSE(checked) << c.label;
        EXPECT_EQ(checked.error().message(), c.message) << c.label;
    }
}

}  // namespace
}  // namespace marlinde::backup
