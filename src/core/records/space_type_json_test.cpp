/*
 * Fixes the JSON form of space types: the exact written text, round trips without loss, and which
 * departures from the form are read or refused. The table test changes a fresh copy of a_type()
 * per case and reads it both as text and as a parsed value, expecting the same outcome from both.
 * Where the two readers differ, as for an array that is too long, each result is stated
 * separately.
 */
#include "core/records/space_type_json.hpp"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/json_test_support.hpp"

namespace marlinde {
namespace {

using json::JsonErrorKind;
using testing::fails_with;
using testing::parsed;

// The values follow the declaration order of SpaceType, so moving or inserting a member there
// shifts this list.
SpaceType a_type() {
    return {"space_type_1",
            "Projects",
            -20,
            SpaceStatus::Active,
            false,
            "2024-01-02T03:04:05+00:00",
            "2024-01-03T03:04:05+00:00",
            std::nullopt};
}

std::string written(const SpaceType& space_type) {
    std::string out;
    serialize_space_type(space_type, out);
    return out;
}

TEST(SpaceTypeJsonTest, WrittenCompactInFieldOrder) {
    // Compares raw text, because a parsed object would hide the member order and any spacing.
    EXPECT_EQ(written(a_type()),
              R"({"id":"space_type_1","name":"Projects","sortOrder":-20,"status":"active","isSystem":false,)"
              R"("createdAt":"2024-01-02T03:04:05+00:00","updatedAt":"2024-01-03T03:04:05+00:00","archivedAt":null})");
    // Generic objects compare by name, so the two are equal although only the text keeps the field
    // order.
    EXPECT_EQ(space_type_to_json_value(a_type()), parsed(written(a_type())));
}

TEST(SpaceTypeJsonTest, RoundTripsKeepEveryValue) {
    std::vector<SpaceType> types{a_type(), a_type(), a_type()};
    // Without its sign this number is 9223372036854775808, one more than a signed 64-bit integer
    // can hold, so it cannot be read as a positive number and then negated.
    types[1].sort_order = std::numeric_limits<std::int64_t>::min();
    types[1].status = SpaceStatus::Archived;
    types[1].archived_at = "2024-02-02T00:00:00+00:00";
    // 9223372036854775807 has no exact double, so a path through floating point would change it.
    types[2].sort_order = std::numeric_limits<std::int64_t>::max();
    types[2].is_system = true;
    std::string list = "[";
    // The last element is found by its address, which works only while t is a reference into the
    // vector. With a copy no address would match and the list would end in a comma.
    for (const auto& t : types) list += written(t) + (&t == &types.back() ? "]" : ",");
    EXPECT_NE(list.find(R"("sortOrder":-9223372036854775808,)"), std::string::npos);
    EXPECT_EQ(*deserialize_space_type(list), types);
    EXPECT_EQ(*deserialize_space_type_value(parsed(list)), types);
}

TEST(SpaceTypeJsonTest, ReadingRules) {
    // An empty error means that the read must succeed. A null check means that success alone is
    // enough, and names counts only when an error is expected.
    struct Case {
        const char* label;
        std::function<void(nlohmann::json&)> change;
        std::optional<JsonErrorKind> error;
        std::vector<std::string> names;
        std::function<void(const SpaceType&)> check;
    };
    // Defaults stand in for missing members only, so a null status or createdAt still fails.
    // sortOrder refuses 10.0 although its value is whole, and 9223372036854775808 has the right
    // type but is one above the range, hence InvalidValue.
    const std::vector<Case> cases = {
        {"only the required four",
         [](auto& t) {
             for (auto m : {"status", "createdAt", "updatedAt", "archivedAt"}) t.erase(m);
         },
         std::nullopt,
         {},
         [](const SpaceType& t) {
             EXPECT_EQ(t.status, SpaceStatus::Active);
             EXPECT_EQ(t.created_at, "");
             EXPECT_EQ(t.updated_at, "");
             EXPECT_EQ(t.archived_at, std::nullopt);
         }},
        {"no sortOrder", [](auto& t) { t.erase("sortOrder"); }, JsonErrorKind::MissingMember, {"`sortOrder`"}, nullptr},
        {"no isSystem", [](auto& t) { t.erase("isSystem"); }, JsonErrorKind::MissingMember, {"`isSystem`"}, nullptr},
        {"no name nor sortOrder",
         [](auto& t) {
             // Both are missing, but the error names `name`, which stands first in the spec.
             t.erase("name");
             t.erase("sortOrder");
         },
         JsonErrorKind::MissingMember,
         {"`name`"},
         nullptr},
        {"status null", [](auto& t) { t["status"] = nullptr; }, JsonErrorKind::InvalidType, {"null"}, nullptr},
        {"createdAt null", [](auto& t) { t["createdAt"] = nullptr; }, JsonErrorKind::InvalidType, {"null"}, nullptr},
        {"status Archived",
         [](auto& t) { t["status"] = "Archived"; },
         JsonErrorKind::UnknownValue,
         {"`Archived`", "`active` or `archived`"},
         nullptr},
        {"spaceTypeId is extra", [](auto& t) { t["spaceTypeId"] = 1; }, std::nullopt, {}, nullptr},
        {"sortorder in other case",
         [](auto& t) {
             // Names match by exact case, so this one is skipped as unknown and sortOrder counts
             // as missing.
             t["sortorder"] = 1;
             t.erase("sortOrder");
         },
         JsonErrorKind::MissingMember,
         {"`sortOrder`"},
         nullptr},
        {"sortOrder 10.0", [](auto& t) { t["sortOrder"] = 10.0; }, JsonErrorKind::InvalidType, {"i64"}, nullptr},
        {"sortOrder 1e1", [](auto& t) { t["sortOrder"] = 1e1; }, JsonErrorKind::InvalidType, {"i64"}, nullptr},
        {"sortOrder above range",
         [](auto& t) { t["sortOrder"] = 9223372036854775808ULL; },
         JsonErrorKind::InvalidValue,
         {"`9223372036854775808`", "i64"},
         nullptr},
        {"sortOrder string",
         [](auto& t) { t["sortOrder"] = "10"; },
         JsonErrorKind::InvalidType,
         {"string \"10\""},
         nullptr},
        {"isSystem string",
         [](auto& t) { t["isSystem"] = "no"; },
         JsonErrorKind::InvalidType,
         {"string \"no\""},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        nlohmann::json space_type = space_type_to_json_value(a_type());
        c.change(space_type);
        const nlohmann::json list = nlohmann::json::array({space_type});
        // dump() writes the members sorted by name, so the text reader also meets them out of
        // field order.
        const auto from_text = deserialize_space_type(list.dump());
        const auto from_value = deserialize_space_type_value(list);
        // Pointers let the loop visit both results without copying them.
        for (const auto* read : {&from_text, &from_value}) {
            if (c.error) {
                EXPECT_TRUE(fails_with(*read, *c.error, c.names));
                continue;
            }
            ASSERT_TRUE(*read) << read->error().joined();
            if (c.check) c.check((*read)->at(0));
        }
    }
}

// A record can also be an array of its values in field order. Values may be left off the end only
// while their fields have defaults: the last three do, but isSystem before them does not, so five
// is the least.
TEST(SpaceTypeJsonTest, ArrayFormTakesFiveToEightValues) {
    auto five = deserialize_space_type(R"([["t","n",3,"archived",true]])");
    ASSERT_TRUE(five) << five.error().joined();
    // An archived status without an archive time is accepted; reading does not compare the two.
    EXPECT_EQ(five->at(0), (SpaceType{"t", "n", 3, SpaceStatus::Archived, true, "", "", std::nullopt}));
    EXPECT_EQ(deserialize_space_type(R"([["t","n",3,"active",true,"c"]])")->at(0).created_at, "c");
    EXPECT_EQ(deserialize_space_type(R"([["t","n",3,"active",true,"c","u","a"]])")->at(0).archived_at, "a");

    const std::string four = R"([["t","n",3,"active"]])";
    for (const auto& result : {deserialize_space_type(four), deserialize_space_type_value(parsed(four))})
        EXPECT_TRUE(fails_with(result, JsonErrorKind::InvalidLength, {"4", "struct SpaceType with 8 elements"}));
    const std::string nine = R"([["t","n",3,"active",true,"c","u",null,1]])";
    // From text, the eighth value fills the last field and whatever follows is trailing. A parsed
    // array already knows its size, so the same input is reported by its length, 9.
    EXPECT_TRUE(fails_with(deserialize_space_type(nine), JsonErrorKind::TrailingCharacters));
    EXPECT_TRUE(fails_with(deserialize_space_type_value(parsed(nine)), JsonErrorKind::InvalidLength, {"9"}));
    EXPECT_TRUE(deserialize_space_type("[]")->empty());
}

}  // namespace
}  // namespace marlinde
