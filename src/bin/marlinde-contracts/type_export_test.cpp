/*
 * Checks the export at two levels: the complete text against a golden file, and the descriptions
 * behind it for field counts, declaration order and unique names. The last test renders hand-made
 * value types, so it does not depend on the real list. A deliberate change to the contract types
 * can therefore require a new golden file and new totals here.
 */
#include "type_export.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/test_support.hpp"

namespace marlinde::contracts {
namespace {

TEST(ExportTypes, MatchesTheGoldenDeclarations) {
    // The export ends without a line feed and the golden file has one, so it is added before
    // comparing.
    EXPECT_EQ(export_types() + "\n", testing::read_file(testing::fixture_path("export_types.golden.ts")));
}

TEST(ExportTypes, DescribedRecordsHaveAsManyFieldsAsTheNativeRecords) {
    // A member added to a record's JSON description must get its TypeScript type too.
    int mirrored = 0;
    for (const auto& type : ui_contract_types()) {
        if (type.native_field_count == 0) continue;
        // Counted because a record whose native count drops to 0 is skipped above and would
        // otherwise go unnoticed.
        ++mirrored;
        const auto* object = std::get_if<ObjectBody>(&type.body);
        // Must be an ASSERT, since the next line dereferences the pointer.
        ASSERT_NE(object, nullptr) << type.name;
        EXPECT_EQ(object->fields.size(), type.native_field_count) << type.name;
    }
    // SpaceType, Space, ItemAsset, CaptureAssetDraft, CapturePreferences, ConsumableItem, ShortcutConflict,
    // ShortcutStatus, UpdateDownload, AppVersionInfo, SyncStatus and the four feedback records read from
    // the web UI or the endpoint.
    EXPECT_EQ(mirrored, 15);
}

TEST(ExportTypes, EveryReferencedNameIsDeclaredEarlier) {
    std::set<std::string_view> declared;
    for (const auto& type : ui_contract_types()) {
        if (const auto* object = std::get_if<ObjectBody>(&type.body)) {
            for (const auto& field : object->fields) {
                if (field.type.base == ValueBase::Declared) {
                    EXPECT_TRUE(declared.contains(field.type.text)) << type.name << "." << field.name;
                }
            }
        }
        if (const auto* members = std::get_if<DeclaredUnionBody>(&type.body)) {
            for (auto member : members->members) {
                EXPECT_TRUE(declared.contains(member)) << type.name;
            }
        }
        // Inserted only after its body was checked, so a type that refers to itself fails too.
        EXPECT_TRUE(declared.insert(type.name).second) << "declared twice: " << type.name;
    }
    EXPECT_EQ(declared.size(), 36u);
}

TEST(ExportTypes, ValueTypesNestFromTheInsideOut) {
    // Differs from the default "number", which shows that the setting reaches 64-bit integers and
    // leaves plain ones alone.
    const RenderSettings settings{.integer64_text = "bigint"};
    struct Case {
        ValueType type;
        std::string text;
    };
    const std::vector<Case> cases{
        {list_of(nullable(text_type())), "Array<string | null>"},
        {nullable(list_of(text_type())), "Array<string> | null"},
        {nullable(declared_type("FeedbackDiagnostics")), "FeedbackDiagnostics | null"},
        {integer64_type(), "bigint"},
        {integer_type(), "number"},
        {literal_union_type({"image", "file"}), "\"image\" | \"file\""},
        {fixed_type("true"), "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(render_value_type(c.type, settings), c.text);
}

}  // namespace
}  // namespace marlinde::contracts
