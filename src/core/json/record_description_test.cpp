/*
 * Checks record and enumeration descriptions by reading small JSON samples into sample types and
 * writing them back. Most reading tests run the same sample through two paths, one straight from
 * text and one from a parsed generic value, and expect equal results or the same kind of error.
 * Tests that use one path alone, or give each its own expectation, cover behaviour where the paths
 * differ: repeated members, member order and overlong arrays. The sample types get their JSON
 * behaviour from the spec functions declared beside them, which the templates find by argument
 * type.
 */
#include "core/json/record_description.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/json_test_support.hpp"

namespace marlinde::json {
namespace {

using testing::fails_with;
using testing::parsed;

enum class Shade { Light, Dark, Dim };

// A record with one member of each reading rule: required, optional,
// defaulted enumeration, defaulted text and a defaulted list.
struct Probe {
    std::string name;
    std::int64_t count = 0;
    std::optional<std::string> note;
    // Starts as Light while the description's reading default is Dark, so a test can tell an
    // applied default from an untouched member.
    Shade shade = Shade::Light;
    std::string label;
    std::vector<std::uint64_t> totals;

    // Lets whole records be compared, so one expectation covers all six members.
    bool operator==(const Probe&) const = default;
};

// Found through argument-dependent lookup on the tag's template argument, so it has to stay in the
// enumeration's own namespace. The static is built on first use and shared by later calls, which
// makes returning a reference valid.
const EnumSpec<Shade>& json_enum_spec(std::type_identity<Shade>) {
    static const EnumSpec<Shade> spec{"Shade", {{"light", Shade::Light}, {"dark", Shade::Dark}, {"dim", Shade::Dim}}};
    return spec;
}

const RecordSpec<Probe>& json_record_spec(std::type_identity<Probe>) {
    // The order here is also the position of each member in the array form and the order of the
    // written text. The first three have no reading default; the last three do, so only those may
    // be left off the end of an array. The empty braces work as a fallback because its type is
    // taken from the member pointer alone.
    static const RecordSpec<Probe> spec{"Probe",
                                        {
                                            field("name", &Probe::name),
                                            field("count", &Probe::count),
                                            field("note", &Probe::note),
                                            field("shade", &Probe::shade, Shade::Dark),
                                            field("label", &Probe::label, std::string("none")),
                                            field("totals", &Probe::totals, {}),
                                        }};
    return spec;
}

// A one-member record, used for the singular wording of the length text and for records nested in
// lists and optionals.
struct One {
    bool on = false;
};
const RecordSpec<One>& json_record_spec(std::type_identity<One>) {
    static const RecordSpec<One> spec{"One", {field("on", &One::on)}};
    return spec;
}

using Reader = std::function<Result<Probe>(std::string_view)>;
// Both entries take text so that tests can loop over them. The second parses it to a generic value
// first, so by then the member order of the text and any repeated names are lost.
const std::vector<std::pair<const char*, Reader>> kReaders = {
    {"text", [](std::string_view text) { return read_text<Probe>(text); }},
    {"value", [](std::string_view text) { return read_value<Probe>(parsed(text)); }},
};

// Differs from each reading default, so a member that was skipped and then defaulted would break
// the comparison.
const Probe kFull{"a", 1, "n", Shade::Dim, "L", {1, 2}};

TEST(RecordReaderTest, ObjectInAnyOrderAndArrayFormReadAlike) {
    for (const auto& [label, read_probe] : kReaders) {
        SCOPED_TRACE(label);
        EXPECT_EQ(*read_probe(R"({"name":"a","count":1,"note":"n","shade":"dim","label":"L","totals":[1,2]})"), kFull);
        EXPECT_EQ(*read_probe(R"({"totals":[1,2],"label":"L","shade":"dim","note":"n","count":1,"name":"a"})"), kFull);
        EXPECT_EQ(*read_probe(R"(["a",1,"n","dim","L",[1,2]])"), kFull);
        // An enumeration may also be an object with one null member, here nested inside the array
        // form.
        EXPECT_EQ(*read_probe(R"(["a",1,"n",{"dim":null},"L",[1,2]])"), kFull);
    }
}

TEST(RecordReaderTest, MissingMembersTakeDefaultsButNullNeverDoes) {
    // Dark and "none" come from the description; the member initialisers alone would give Light
    // and an empty text.
    const Probe defaults{"a", 1, std::nullopt, Shade::Dark, "none", {}};
    for (const auto& [label, read_probe] : kReaders) {
        SCOPED_TRACE(label);
        EXPECT_EQ(*read_probe(R"({"name":"a","count":1})"), defaults);
        EXPECT_EQ(*read_probe(R"({"name":"a","count":1,"note":null})"), defaults);
        // The null for `note` is needed: it is optional but has no reading default, so it cannot
        // be left off. The array ends at index 3, and the three members from there on take their
        // defaults.
        EXPECT_EQ(*read_probe(R"(["a",1,null])"), defaults);
        // A member that is present counts as seen, so its default is not used and null goes to the
        // text reader, which refuses it.
        EXPECT_TRUE(fails_with(read_probe(R"({"name":"a","count":1,"label":null})"), JsonErrorKind::InvalidType,
                               {"null", "a string"}));
        EXPECT_TRUE(
            fails_with(read_probe(R"({"name":"a","count":1,"shade":null})"), JsonErrorKind::InvalidType, {"null"}));
        EXPECT_TRUE(
            fails_with(read_probe(R"({"name":"a","count":1,"totals":null})"), JsonErrorKind::InvalidType, {"null"}));
    }
}

TEST(RecordReaderTest, FirstMissingMemberInDeclarationOrderIsNamed) {
    for (const auto& [label, read_probe] : kReaders) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(fails_with(read_probe(R"({"count":1})"), JsonErrorKind::MissingMember, {"`name`"}));
        // Both `name` and `count` are missing. The check after the last member walks the fields in
        // declaration order and stops at the first gap, so `name` is reported.
        EXPECT_TRUE(fails_with(read_probe(R"({})"), JsonErrorKind::MissingMember, {"`name`"}));
        EXPECT_TRUE(fails_with(read_probe(R"({"name":"a"})"), JsonErrorKind::MissingMember, {"`count`"}));
    }
}

TEST(RecordReaderTest, ExtraMembersAreSkippedWhateverTheyHold) {
    for (const auto& [label, read_probe] : kReaders) {
        SCOPED_TRACE(label);
        // The name `x` appears three times without an error, because unknown members are skipped
        // before the check for repeats. `Note` must not fill `note`, which the expectation below
        // confirms.
        auto read =
            read_probe(R"({"x":{"deep":[1,{"y":null}]},"name":"a","x":[[]],"count":1,"Note":"no","x":"again"})");
        ASSERT_TRUE(read) << read.error().joined();
        EXPECT_EQ(read->note, std::nullopt);
        // A name that differs only in letter case is an extra member.
        EXPECT_TRUE(fails_with(read_probe(R"({"Name":"a","count":1})"), JsonErrorKind::MissingMember, {"`name`"}));
    }
}

TEST(RecordReaderTest, RepeatedMemberFailsInTextOnlyAndAtOnce) {
    // The repeat is refused even though both values are the same.
    EXPECT_TRUE(fails_with(read_text<Probe>(R"({"name":"a","count":1,"name":"a"})"), JsonErrorKind::DuplicateMember,
                           {"`name`"}));
    // Refused as soon as met, before the malformed rest of the text.
    EXPECT_TRUE(
        fails_with(read_text<Probe>(R"({"count":1,"count":1,]])"), JsonErrorKind::DuplicateMember, {"`count`"}));
    // A parse keeps the later occurrence, so the value reader never sees the repeat.
    auto value = read_value<Probe>(parsed(R"({"name":"first","count":1,"name":"later"})"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->name, "later");
}

// Text is read in document order, a parsed object in name order.
TEST(RecordReaderTest, EachReaderReportsTheFirstWrongMemberItMeets) {
    const std::string text = R"({"name":5,"count":"x"})";
    // The text reader meets `name` first and stops at 5, so the wrong `count` goes unreported.
    EXPECT_TRUE(fails_with(read_text<Probe>(text), JsonErrorKind::InvalidType, {"integer `5`", "a string"}));
    // In the parsed object `count` sorts before `name`, so "x" is the first wrong member met.
    EXPECT_TRUE(fails_with(read_value<Probe>(parsed(text)), JsonErrorKind::InvalidType, {"string \"x\"", "i64"}));
}

TEST(RecordReaderTest, FaultBeforeLaterMalformedTextIsReported) {
    // Members are converted as they are read, so `true` is refused before the stray brackets are
    // reached.
    EXPECT_TRUE(fails_with(read_text<std::vector<Probe>>(R"([{"name":"a","count":true}, ]]] nonsense)"),
                           JsonErrorKind::InvalidType, {"boolean `true`", "i64"}));
    // The missing member is noticed when the inner object closes, ahead of the check for anything
    // left after the list.
    EXPECT_TRUE(
        fails_with(read_text<std::vector<Probe>>(R"([{"count":1}] {)"), JsonErrorKind::MissingMember, {"`name`"}));
}

TEST(RecordReaderTest, SignedIntegerRange) {
    struct Case {
        // JSON source for the number, spliced in as it stands. The quoted case therefore needs its
        // own quotes.
        std::string count;
        std::optional<JsonErrorKind> error;
        std::string names;
    };
    // The limits of both 64-bit types decide the error. From 9223372036854775808 to
    // 18446744073709551615 a number is still whole but too large for i64, so the value is invalid.
    // One past either outer end it is read as floating point, so the type is invalid, just as for
    // 1.0 and 1e3.
    const std::vector<Case> cases = {
        {"-9223372036854775808", std::nullopt, ""},
        {"9223372036854775807", std::nullopt, ""},
        {"0", std::nullopt, ""},
        {"9223372036854775808", JsonErrorKind::InvalidValue, "`9223372036854775808`"},
        {"18446744073709551615", JsonErrorKind::InvalidValue, "`18446744073709551615`"},
        {"18446744073709551616", JsonErrorKind::InvalidType, "floating point"},
        {"-9223372036854775809", JsonErrorKind::InvalidType, "floating point"},
        {"1.0", JsonErrorKind::InvalidType, "floating point"},
        {"1e3", JsonErrorKind::InvalidType, "floating point"},
        {"\"1\"", JsonErrorKind::InvalidType, "string \"1\""},
        {"null", JsonErrorKind::InvalidType, "null"},
    };
    for (const auto& [label, read_probe] : kReaders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(label) + " " + c.count);
            auto read = read_probe(R"({"name":"a","count":)" + c.count + "}");
            if (!c.error) {
                ASSERT_TRUE(read) << read.error().joined();
                // Comparing the printed number with its source shows that no digit was lost at the
                // limits.
                EXPECT_EQ(std::to_string(read->count), c.count);
            } else {
                // The message has to name both what was found and the expected type.
                EXPECT_TRUE(fails_with(read, *c.error, {c.names, "i64"}));
            }
        }
    }
}

TEST(RecordReaderTest, UnsignedIntegerRange) {
    struct Case {
        std::string total;
        std::optional<JsonErrorKind> error;
        std::string names;
    };
    // Negative numbers down to the i64 minimum are still integers and fail on their sign, as an
    // invalid value. One below that is floating point and fails on its type instead.
    const std::vector<Case> cases = {
        {"0", std::nullopt, ""},
        {"18446744073709551615", std::nullopt, ""},
        {"-1", JsonErrorKind::InvalidValue, "`-1`"},
        {"-9223372036854775808", JsonErrorKind::InvalidValue, "`-9223372036854775808`"},
        {"-9223372036854775809", JsonErrorKind::InvalidType, "floating point"},
        {"18446744073709551616", JsonErrorKind::InvalidType, "floating point"},
        {"2.0", JsonErrorKind::InvalidType, "floating point"},
        {"\"2\"", JsonErrorKind::InvalidType, "string"},
    };
    for (const auto& [label, read_probe] : kReaders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(label) + " " + c.total);
            // Placed inside a list, so this also covers list elements being read one by one
            // through the u64 reader.
            auto read = read_probe(R"({"name":"a","count":1,"totals":[)" + c.total + "]}");
            if (!c.error) {
                ASSERT_TRUE(read) << read.error().joined();
                EXPECT_EQ(std::to_string(read->totals.at(0)), c.total);
            } else {
                EXPECT_TRUE(fails_with(read, *c.error, {c.names, "u64"}));
            }
        }
    }
}

TEST(RecordReaderTest, EnumerationForms) {
    struct Case {
        std::string shade;
        std::optional<JsonErrorKind> error;
        // Fragments the message must contain; an empty list leaves only the error kind to be
        // checked.
        std::vector<std::string> names;
    };
    // In the object form the name is matched before its value is read, so {"Dim":null} is an
    // unknown value while {"dim":1} gets as far as the value and fails on its type. An object with
    // no member or with a second one is an invalid type, even when its names are known.
    const std::vector<Case> cases = {
        {R"("dim")", std::nullopt, {}},
        {R"({"dim":null})", std::nullopt, {}},
        {R"("Dim")", JsonErrorKind::UnknownValue, {"`Dim`", "`light`, `dark`, `dim`"}},
        {R"("")", JsonErrorKind::UnknownValue, {"``", "`light`"}},
        {R"({"Dim":null})", JsonErrorKind::UnknownValue, {"`Dim`"}},
        {R"({"dim":1})", JsonErrorKind::InvalidType, {"integer `1`"}},
        {R"({"dim":{}})", JsonErrorKind::InvalidType, {"object"}},
        {R"({})", JsonErrorKind::InvalidType, {}},
        {R"({"dim":null,"dark":null})", JsonErrorKind::InvalidType, {}},
        {R"(2)", JsonErrorKind::InvalidType, {"integer `2`"}},
        {R"(["dim"])", JsonErrorKind::InvalidType, {"array"}},
    };
    for (const auto& [label, read_probe] : kReaders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(label) + " " + c.shade);
            auto read = read_probe(R"({"name":"a","count":1,"shade":)" + c.shade + "}");
            if (!c.error) {
                ASSERT_TRUE(read) << read.error().joined();
                // Dim is neither the initial value nor the reading default, so it can only have
                // come from the input.
                EXPECT_EQ(read->shade, Shade::Dim);
                continue;
            }
            EXPECT_TRUE(fails_with(read, *c.error, c.names));
        }
    }
}

TEST(RecordReaderTest, ArrayFormLength) {
    for (const auto& [label, read_probe] : kReaders) {
        SCOPED_TRACE(label);
        // The array ends at index 2, where `note` has no reading default, so the length reported
        // is 2.
        EXPECT_TRUE(
            fails_with(read_probe(R"(["a",1])"), JsonErrorKind::InvalidLength, {"2", "struct Probe with 6 elements"}));
        EXPECT_TRUE(
            fails_with(read_probe(R"([])"), JsonErrorKind::InvalidLength, {"0", "struct Probe with 6 elements"}));
    }
    // Seven elements for six members, with the first six valid, so only the extra one can cause
    // the error.
    const std::string too_long = R"(["a",1,null,"dim","L",[],"extra"])";
    // The record leaves the wording of this error to the reader. The text reader reports trailing
    // characters, while the value reader below reports the full count of 7.
    EXPECT_TRUE(fails_with(read_text<Probe>(too_long), JsonErrorKind::TrailingCharacters));
    EXPECT_TRUE(fails_with(read_value<Probe>(parsed(too_long)), JsonErrorKind::InvalidLength,
                           {"7", "struct Probe with 6 elements"}));
    EXPECT_EQ(json_record_spec(std::type_identity<One>{}).length_text(), "struct One with 1 element");
}

TEST(RecordReaderTest, RecordAndListNeedTheirJsonTypes) {
    for (const auto& [label, read_probe] : kReaders) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(fails_with(read_probe("null"), JsonErrorKind::InvalidType, {"null", "struct Probe"}));
        EXPECT_TRUE(fails_with(read_probe("\"a\""), JsonErrorKind::InvalidType, {"string \"a\"", "struct Probe"}));
        EXPECT_TRUE(
            fails_with(read_probe(R"({"name":"a","count":1,"totals":{}})"), JsonErrorKind::InvalidType, {"object"}));
    }
    // A list does not take a lone record in place of an array, although the record itself would
    // read from that object.
    EXPECT_TRUE(
        fails_with(read_text<std::vector<Probe>>(R"({"name":"a","count":1})"), JsonErrorKind::InvalidType, {"object"}));
    // The null pointer converts to a JSON null.
    EXPECT_TRUE(fails_with(read_value<std::vector<Probe>>(nullptr), JsonErrorKind::InvalidType, {"null"}));
    // Covers whitespace around a whole text as well as null for an optional record.
    auto optional = read_text<std::optional<Probe>>(" null ");
    ASSERT_TRUE(optional);
    // The dereference opens the result, leaving the optional itself to compare.
    EXPECT_EQ(*optional, std::nullopt);
}

TEST(RecordReaderTest, ErrorKindSurvivesCallerContext) {
    // The added context becomes the outer message, yet the kind set by the reader must still be
    // found beneath it.
    auto read = context(read_text<Probe>("{}"), "decode probe");
    ASSERT_FALSE(read);
    EXPECT_EQ(json_error_kind(read.error()), JsonErrorKind::MissingMember);
    EXPECT_EQ(read.error().message(), "decode probe");
    // An error that did not come from reading JSON has no kind.
    EXPECT_EQ(json_error_kind(Error("disk full")), std::nullopt);
}

// Written back, a record reads as itself; the text keeps declaration order
// and the value sorts by name.
TEST(RecordWriterTest, TextAndValueFormsOfOneDescription) {
    // Light, the empty text and the empty list are written out in full. Reading them back must
    // give these values and not the defaults, which for shade and label are Dark and "none". The
    // quote in the name checks escaping.
    const Probe bare{"q\"", -3, std::nullopt, Shade::Light, "", {}};
    EXPECT_EQ(write_text(kFull), R"({"name":"a","count":1,"note":"n","shade":"dim","label":"L","totals":[1,2]})");
    EXPECT_EQ(write_text(bare), R"({"name":"q\"","count":-3,"note":null,"shade":"light","label":"","totals":[]})");
    EXPECT_EQ(to_compact_json(to_value(bare)),
              R"({"count":-3,"label":"","name":"q\"","note":null,"shade":"light","totals":[]})");
    // List, optional and record writers nest: the absent element is written as null, so the list
    // keeps its length.
    EXPECT_EQ(write_text(std::vector<std::optional<One>>{One{true}, std::nullopt}), R"([{"on":true},null])");
    for (const Probe& probe : {kFull, bare}) {
        EXPECT_EQ(*read_text<Probe>(write_text(probe)), probe);
        EXPECT_EQ(*read_value<Probe>(to_value(probe)), probe);
    }
}

struct Dated {
    std::string id;
    std::optional<std::string> date;
};
// Only `date` is left out of the output when absent; a plain optional such as `note` in Probe is
// written as null.
const RecordSpec<Dated>& json_record_spec(std::type_identity<Dated>) {
    static const RecordSpec<Dated> spec{"Dated",
                                        {field("id", &Dated::id), field_omitted_when_absent("date", &Dated::date)}};
    return spec;
}

TEST(RecordWriterTest, OmittedMemberAndMembersIntoAnOpenObject) {
    EXPECT_EQ(write_text(Dated{"x", std::nullopt}), R"({"id":"x"})");
    // The expected object has no `date` key at all, which is different from one holding null.
    EXPECT_EQ(to_value(Dated{"x", std::nullopt}), nlohmann::json({{"id", "x"}}));
    EXPECT_EQ(write_text(Dated{"x", "d"}), R"({"id":"x","date":"d"})");
    // Leaving a member out affects writing only; when read, it is an ordinary optional and may be
    // missing.
    EXPECT_EQ(read_text<Dated>(R"({"id":"x"})")->date, std::nullopt);

    std::string out;
    JsonObjectWriter object(out);
    // With a member already in the object, the record's first member must follow it after a comma.
    object.boolean("first", true);
    spec_of<Dated>().write_members(Dated{"x", "d"}, object);
    // write_members leaves the object open, so closing it falls to the caller.
    object.close();
    EXPECT_EQ(out, R"({"first":true,"id":"x","date":"d"})");
}

TEST(RecordReaderTest, Unsigned32BitRange) {
    EXPECT_EQ(*read_text<std::uint32_t>("0"), 0u);
    EXPECT_EQ(*read_text<std::uint32_t>("4294967295"), 4294967295u);
    // Each takes a different way to the same error: above the 32-bit maximum, below zero, and too
    // large for i64, which arrives as an unsigned head.
    for (const char* text : {"4294967296", "-1", "18446744073709551615"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(fails_with(read_text<std::uint32_t>(text), JsonErrorKind::InvalidValue, {text, "u32"}));
    }
    // None of these is a whole number, so the type is wrong and the range is not considered.
    for (const char* text : {"1.5", "\"1\"", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(fails_with(read_text<std::uint32_t>(text), JsonErrorKind::InvalidType, {"u32"}));
    }
}

}  // namespace
}  // namespace marlinde::json
