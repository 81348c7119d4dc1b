/*
 * Pins down the JSON form of spaces: the text written, the members that may be missing, and the
 * error for each kind of bad input. As a rule a valid space is changed in one respect and read
 * back both from text and from a parsed value, and the two readers must agree. They differ for an
 * array with too many values, which each of them notices in its own way.
 */
#include "core/records/space_json.hpp"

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

// Values are positional and follow the member order of Space. The quotes in the name exercise
// escaping, and the unset last value must come out as null.
Space a_space() {
    return {"space_1",
            "Work \"stuff\"",
            "space_type_project",
            SpaceStatus::Active,
            false,
            "2024-01-02T03:04:05+00:00",
            "2024-01-03T03:04:05+00:00",
            std::nullopt};
}

std::string written(const Space& space) {
    std::string out;
    serialize_space(space, out);
    return out;
}

TEST(SpaceJsonTest, WrittenCompactInFieldOrderWithNullArchivedAt) {
    // Compares whole text, so it fixes the member order, the lack of spaces and the explicit null
    // for archivedAt.
    EXPECT_EQ(written(a_space()),
              R"({"id":"space_1","name":"Work \"stuff\"","spaceTypeId":"space_type_project","status":"active",)"
              R"("isSystem":false,"createdAt":"2024-01-02T03:04:05+00:00","updatedAt":"2024-01-03T03:04:05+00:00",)"
              R"("archivedAt":null})");
    // Changes the three members that the first space leaves at active, false and null, so both
    // forms of each are seen.
    Space archived = a_space();
    archived.status = SpaceStatus::Archived;
    archived.is_system = true;
    archived.archived_at = "2024-01-04T00:00:00+00:00";
    const std::string text = written(archived);
    EXPECT_TRUE(text.ends_with(R"("status":"archived","isSystem":true,"createdAt":"2024-01-02T03:04:05+00:00",)"
                               R"("updatedAt":"2024-01-03T03:04:05+00:00","archivedAt":"2024-01-04T00:00:00+00:00"})"));

    // Joined by hand, as there is no list writer for spaces; the readers must give back both
    // spaces in order.
    const std::string list = "[" + written(a_space()) + "," + text + "]";
    const std::vector<Space> expected{a_space(), archived};
    EXPECT_EQ(*deserialize_space(list), expected);
    EXPECT_EQ(*deserialize_space_value(parsed(list)), expected);
    // Compared as parsed objects, where the order of names does not matter.
    EXPECT_EQ(space_to_json_value(archived), parsed(text));
}

TEST(SpaceJsonTest, StatusIsWrittenAsItsText) {
    // The json layer handles a bare enumeration value as well, as a quoted string and not as a
    // number.
    EXPECT_EQ(json::write_text(SpaceStatus::Archived), R"("archived")");
    EXPECT_EQ(json::to_value(SpaceStatus::Active), nlohmann::json("active"));
}

TEST(SpaceJsonTest, ReadingRules) {
    // One edit of a valid space and what must come of it. `error` unset means the read succeeds
    // and `check`, if given, looks at the result; otherwise `names` lists texts to look for in the
    // error.
    struct Case {
        const char* label;
        std::function<void(nlohmann::json&)> change;
        std::optional<JsonErrorKind> error;
        std::vector<std::string> names;
        std::function<void(const Space&)> check;
    };
    // Covers absence, null, wrong type and wrong case. A missing spaceTypeId takes its default and
    // a missing archivedAt reads as unset, while a null spaceTypeId is an error. Member names and
    // status texts are both matched with case.
    const std::vector<Case> cases = {
        {"no spaceTypeId",
         [](auto& s) { s.erase("spaceTypeId"); },
         std::nullopt,
         {},
         [](const Space& s) { EXPECT_EQ(s.space_type_id, "space_type_other"); }},
        {"spaceTypeId null",
         [](auto& s) { s["spaceTypeId"] = nullptr; },
         JsonErrorKind::InvalidType,
         {"null"},
         nullptr},
        {"no archivedAt",
         [](auto& s) { s.erase("archivedAt"); },
         std::nullopt,
         {},
         [](const Space& s) { EXPECT_EQ(s.archived_at, std::nullopt); }},
        {"archived without time",
         [](auto& s) { s["status"] = "archived"; },
         std::nullopt,
         {},
         [](const Space& s) {
             // Status and time are read separately: an archived space with no time is accepted as
             // it stands.
             EXPECT_EQ(s.status, SpaceStatus::Archived);
             EXPECT_EQ(s.archived_at, std::nullopt);
         }},
        {"status object form",
         [](auto& s) {
             // An enumeration value may also come as an object with the text as its one name and
             // null as its value, here {"archived":null}.
             s["status"] = {{"archived", nullptr}};
         },
         std::nullopt,
         {},
         [](const Space& s) { EXPECT_EQ(s.status, SpaceStatus::Archived); }},
        {"nested extras",
         [](auto& s) {
             // Unknown members are skipped whatever they hold: this one is {"a":[1,{"b":null}]},
             // so skipping has to step over nested arrays and objects.
             s["extra"] = {{"a", {1, {{"b", nullptr}}}}};
             s["list"] = {1, 2};
         },
         std::nullopt,
         {},
         nullptr},
        {"no status", [](auto& s) { s.erase("status"); }, JsonErrorKind::MissingMember, {"`status`"}, nullptr},
        {"no isSystem", [](auto& s) { s.erase("isSystem"); }, JsonErrorKind::MissingMember, {"`isSystem`"}, nullptr},
        {"no createdAt", [](auto& s) { s.erase("createdAt"); }, JsonErrorKind::MissingMember, {"`createdAt`"}, nullptr},
        {"no updatedAt", [](auto& s) { s.erase("updatedAt"); }, JsonErrorKind::MissingMember, {"`updatedAt`"}, nullptr},
        {"no name nor status",
         [](auto& s) {
             // With both gone the error names `name`, which comes before `status` in field order.
             s.erase("name");
             s.erase("status");
         },
         JsonErrorKind::MissingMember,
         {"`name`"},
         nullptr},
        {"isSystem in other case",
         [](auto& s) {
             // The value is kept under another spelling, so the reader sees an unknown member to
             // skip and a missing `isSystem`.
             s["issystem"] = s["isSystem"];
             s.erase("isSystem");
         },
         JsonErrorKind::MissingMember,
         {"`isSystem`"},
         nullptr},
        {"status Active",
         [](auto& s) { s["status"] = "Active"; },
         JsonErrorKind::UnknownValue,
         {"`Active`", "`active` or `archived`"},
         nullptr},
        {"status ARCHIVED",
         [](auto& s) { s["status"] = "ARCHIVED"; },
         JsonErrorKind::UnknownValue,
         {"`active` or `archived`"},
         nullptr},
        {"name null", [](auto& s) { s["name"] = nullptr; }, JsonErrorKind::InvalidType, {"null"}, nullptr},
        {"isSystem string",
         [](auto& s) { s["isSystem"] = "true"; },
         JsonErrorKind::InvalidType,
         {"string \"true\""},
         nullptr},
        {"archivedAt number",
         [](auto& s) { s["archivedAt"] = 5; },
         JsonErrorKind::InvalidType,
         {"integer `5`"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new space for each case, so edits do not add up.
        nlohmann::json space = space_to_json_value(a_space());
        c.change(space);
        const nlohmann::json list = nlohmann::json::array({space});
        const auto from_text = deserialize_space(list.dump());
        const auto from_value = deserialize_space_value(list);
        // Runs the same expectations on both results, text first and then parsed value.
        for (const auto* read : {&from_text, &from_value}) {
            if (c.error) {
                EXPECT_TRUE(fails_with(*read, *c.error, c.names));
                continue;
            }
            // Leaves the whole test on failure, so at(0) below is not tried on a failed result.
            ASSERT_TRUE(*read) << read->error().joined();
            // Cases without a check pass nullptr; calling an empty std::function would throw.
            if (c.check) c.check((*read)->at(0));
        }
    }
}

TEST(SpaceJsonTest, ArrayFormNeedsAllEightValues) {
    // archivedAt may be left out of an object, but by position even its null must be given: seven
    // values are too few.
    const std::string eight = R"(["space_1","n","t","active",false,"c","u",null])";
    const std::string seven = R"(["space_1","n","t","active",false,"c","u"])";
    const std::string nine = R"(["space_1","n","t","active",false,"c","u",null,null])";
    // An array-form space and an object-form space may stand in one list.
    const std::string mixed = "[" + eight + "," + written(a_space()) + "]";
    EXPECT_EQ(deserialize_space(mixed)->size(), 2u);
    EXPECT_EQ(*deserialize_space(mixed), *deserialize_space_value(parsed(mixed)));
    for (const auto& result :
         {deserialize_space("[" + seven + "]"), deserialize_space_value(parsed("[" + seven + "]"))})
        EXPECT_TRUE(fails_with(result, JsonErrorKind::InvalidLength, {"7", "struct Space with 8 elements"}));
    // The text reader stops after the eighth value and complains of what follows; the value reader
    // below can count first and reports 9.
    EXPECT_TRUE(fails_with(deserialize_space("[" + nine + "]"), JsonErrorKind::TrailingCharacters));
    EXPECT_TRUE(fails_with(deserialize_space_value(parsed("[" + nine + "]")), JsonErrorKind::InvalidLength,
                           {"9", "struct Space with 8 elements"}));
}

TEST(SpaceJsonTest, DocumentMustBeAnArrayOfRecords) {
    EXPECT_TRUE(deserialize_space("[]")->empty());
    EXPECT_TRUE(deserialize_space_value(nlohmann::json::array())->empty());
    // One valid space without the brackets around it is an object where a list is expected.
    EXPECT_TRUE(fails_with(deserialize_space(written(a_space())), JsonErrorKind::InvalidType, {"object"}));
    EXPECT_TRUE(fails_with(deserialize_space("[null]"), JsonErrorKind::InvalidType, {"null", "struct Space"}));
    EXPECT_TRUE(fails_with(deserialize_space_value(parsed("[\"x\"]")), JsonErrorKind::InvalidType, {"struct Space"}));
    // Text after the closing bracket is refused, even a lone comma.
    EXPECT_TRUE(fails_with(deserialize_space("[" + written(a_space()) + "] ,"), JsonErrorKind::TrailingCharacters));

    std::string repeated = written(a_space());
    // Puts a second isSystem right after the opening brace. The text reader refuses the repetition
    // and does not pick between true and false.
    repeated.insert(1, R"("isSystem":true,)");
    EXPECT_TRUE(fails_with(deserialize_space("[" + repeated + "]"), JsonErrorKind::DuplicateMember, {"`isSystem`"}));
}

}  // namespace
}  // namespace marlinde
