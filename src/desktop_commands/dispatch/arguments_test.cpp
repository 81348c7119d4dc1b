/*
 * Pins the exact values and refusal texts that ArgumentReader gives for a payload. Single-key
 * cases go through read(), which builds an ArgumentObject and a reader and flattens success or
 * failure into one string, so a table can compare both alike. The record tests build their own
 * readers under real command names and compare re-serialized records or whole error messages. A
 * reader keeps only a reference to its ArgumentObject, so the object must outlive every read.
 */
#include "desktop_commands/dispatch/arguments.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <string_view>

#include "core/records/capture_json.hpp"

namespace marlinde::desktop_commands {
namespace {

// PrintTo uses the enumerator's value as an index into kNames, so the two lists must keep the same
// order and length: Texts is 6 and picks "texts". A new kind also needs a case in read() and a
// place in the bytes payload loop.
enum class Kind { Text, TextOrNull, Boolean, BooleanOrFalse, Integer, CountOrNull, Texts };

// What one kind reads from the payload, as text: the value or the error.
std::string read(Kind kind, const CommandPayload& payload) {
    // A named local, because the reader holds a reference to it and the raw values it finds are
    // views into the text it owns.
    ArgumentObject arguments(payload);
    ArgumentReader reader("demo_command", arguments);
    // `describe` runs only on success; a refusal becomes "error: " plus the message, which is what
    // kPrefix starts with.
    auto show = [](const auto& result, auto describe) -> std::string {
        if (!result) return "error: " + result.error().message();
        return describe(*result);
    };
    // The "text " prefix keeps a real string apart from an absent one: the value "none" would show
    // as "text none", a missing key as "none".
    auto optional_text = [](const std::optional<std::string>& v) { return v ? "text " + *v : std::string("none"); };
    switch (kind) {
        case Kind::Text: return show(reader.text("k"), [](const std::string& v) { return "text " + v; });
        case Kind::TextOrNull: return show(reader.text_or_null("k"), optional_text);
        case Kind::Boolean: return show(reader.boolean("k"), [](bool v) { return std::string(v ? "true" : "false"); });
        case Kind::BooleanOrFalse:
            return show(reader.boolean_or_false("k"), [](bool v) { return std::string(v ? "true" : "false"); });
        case Kind::Integer: return show(reader.integer("k"), [](std::int64_t v) { return std::to_string(v); });
        case Kind::CountOrNull:
            // Absent and zero must stay distinct: {"k":0} shows "0", while {} and null show
            // "none".
            return show(reader.count_or_null("k"), [](const std::optional<std::uint64_t>& v) {
                return v ? std::to_string(*v) : std::string("none");
            });
        case Kind::Texts:
            return show(reader.texts("k"), [](const std::vector<std::string>& v) {
                // The leading word makes an empty list visible: [] gives "list" and ["a","b"]
                // gives "list a b".
                std::string out = "list";
                for (const auto& t : v) out += " " + t;
                return out;
            });
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

// Repeats the key and command name that read() hard-codes, so these must change together.
constexpr std::string_view kPrefix = "error: invalid args `k` for command `demo_command`: ";

std::string failure(std::string_view reason) { return std::string(kPrefix) + std::string(reason); }

struct KindCase {
    Kind kind;
    std::string payload;
    std::string expected;
};

// Named by what they read: without a printer the test runner names each case
// by its raw bytes, pointers and padding included, which change from build to build.
void PrintTo(const KindCase& c, std::ostream* out) {
    constexpr std::string_view kNames[] = {"text",    "text or null",  "boolean", "boolean or false",
                                           "integer", "count or null", "texts"};
    *out << kNames[static_cast<int>(c.kind)] << " from " << c.payload;
}

class ArgumentKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ArgumentKindTest, ReadsOrRefusesWithTheExactText) {
    const auto& c = GetParam();
    EXPECT_EQ(read(c.kind, CommandPayload::json(c.payload)), c.expected) << c.payload;
}

// The reason names the command and key again after the prefix has done so. A payload that is no
// object, such as [1,2], gives this same text, because its key simply counts as absent.
const std::string kMissing = failure("command demo_command missing required key k");

// Null is refused by the required kinds but counts as absent for the optional ones. The integer
// rows sit on the limits: the lowest i64 is read, while 9223372036854775808, one past the highest,
// is an invalid value. A fraction is an invalid type instead, and even 2.0 is refused as a count.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ArgumentKindTest,
    ::testing::Values(
        // text
        KindCase{Kind::Text, R"({"k":"a b"})", "text a b"},
        KindCase{Kind::Text, R"({"k":"\u00e9\n"})", "text \xC3\xA9\n"}, KindCase{Kind::Text, R"({})", kMissing},
        KindCase{Kind::Text, R"({"K":"a"})", kMissing},
        KindCase{Kind::Text, R"({"k":null})", failure("invalid type: null, expected a string")},
        KindCase{Kind::Text, R"({"k":5})", failure("invalid type: integer `5`, expected a string")},
        KindCase{Kind::Text, R"({"k":{"a":1}})", failure("invalid type: object, expected a string")},
        KindCase{Kind::Text, R"([1,2])", kMissing}, KindCase{Kind::Text, R"("k")", kMissing},
        KindCase{Kind::Text, R"({"k":"first","k":"last"})", "text last"},
        // text or null
        KindCase{Kind::TextOrNull, R"({"k":"a"})", "text a"}, KindCase{Kind::TextOrNull, R"({})", "none"},
        KindCase{Kind::TextOrNull, R"({"k":null})", "none"}, KindCase{Kind::TextOrNull, R"(null)", "none"},
        KindCase{Kind::TextOrNull, R"({"k":true})", failure("invalid type: boolean `true`, expected a string")},
        // boolean
        KindCase{Kind::Boolean, R"({"k":false})", "false"}, KindCase{Kind::Boolean, R"({})", kMissing},
        KindCase{Kind::Boolean, R"({"k":null})", failure("invalid type: null, expected a boolean")},
        KindCase{Kind::Boolean, R"({"k":"true"})", failure("invalid type: string \"true\", expected a boolean")},
        // boolean, default false
        KindCase{Kind::BooleanOrFalse, R"({"k":true})", "true"}, KindCase{Kind::BooleanOrFalse, R"({})", "false"},
        KindCase{Kind::BooleanOrFalse, R"({"k":null})", "false"},
        KindCase{Kind::BooleanOrFalse, R"({"k":"yes"})", failure("invalid type: string \"yes\", expected a boolean")},
        // integer
        KindCase{Kind::Integer, R"({"k":-9223372036854775808})", "-9223372036854775808"},
        KindCase{Kind::Integer, R"({})", kMissing},
        KindCase{Kind::Integer, R"({"k":null})", failure("invalid type: null, expected i64")},
        KindCase{Kind::Integer, R"({"k":1.5})", failure("invalid type: floating point `1.5`, expected i64")},
        KindCase{Kind::Integer, R"({"k":9223372036854775808})",
                 failure("invalid value: integer `9223372036854775808`, expected i64")},
        // count or null
        KindCase{Kind::CountOrNull, R"({"k":18446744073709551615})", "18446744073709551615"},
        KindCase{Kind::CountOrNull, R"({"k":0})", "0"}, KindCase{Kind::CountOrNull, R"({})", "none"},
        KindCase{Kind::CountOrNull, R"({"k":null})", "none"},
        KindCase{Kind::CountOrNull, R"({"k":-1})", failure("invalid value: integer `-1`, expected u64")},
        KindCase{Kind::CountOrNull, R"({"k":2.0})", failure("invalid type: floating point `2.0`, expected u64")},
        KindCase{Kind::CountOrNull, R"({"k":"5"})", failure("invalid type: string \"5\", expected u64")},
        // list of texts
        KindCase{Kind::Texts, R"({"k":["a","b"]})", "list a b"}, KindCase{Kind::Texts, R"({"k":[]})", "list"},
        KindCase{Kind::Texts, R"({})", kMissing},
        KindCase{Kind::Texts, R"({"k":null})", failure("invalid type: null, expected a sequence")},
        KindCase{Kind::Texts, R"({"k":["a",1]})", failure("invalid type: integer `1`, expected a string")},
        KindCase{Kind::Texts, R"({"k":"a"})", failure("invalid type: string \"a\", expected a sequence")}));

// The optional kinds are included because a bytes payload must not pass for an absent key:
// raw_value returns an error before the reader can fall back to none or false.
TEST(ArgumentReaderTest, EveryKindRefusesABytesPayload) {
    const std::string bytes =
        failure("command demo_command expected a value for key k but the IPC call used a bytes payload");
    for (Kind kind : {Kind::Text, Kind::TextOrNull, Kind::Boolean, Kind::BooleanOrFalse, Kind::Integer,
                      Kind::CountOrNull, Kind::Texts})
        EXPECT_EQ(read(kind, CommandPayload::raw_bytes()), bytes);
}

TEST(ArgumentReaderTest, KeysAreFoundBesideLargeAndNestedValues) {
    // Other members, however large or nested, are skipped without being read.
    std::string big(1 << 20, 'A');
    // Holds two decoy "k" members, one inside an object and one inside an array, ahead of the
    // wanted one. The spaces around the last colon and value check that whitespace stays out of
    // the match.
    std::string payload = R"({"x":{"k":"inner","y":[1,{"k":2}]},"big":")" + big + R"(","k" : "outer" })";
    EXPECT_EQ(read(Kind::Text, CommandPayload::json(payload)), "text outer");
    EXPECT_EQ(read(Kind::Text, CommandPayload::json(R"({"\u006b":"escaped name"})")), "text escaped name");
}

TEST(ArgumentReaderTest, MalformedPayloadFailsEveryKeyWithTheSyntaxError) {
    // The text stops right after the colon. TextOrNull is used because it tolerates a missing key,
    // yet must still report broken syntax.
    auto text = read(Kind::TextOrNull, CommandPayload::json(R"({"k":)"));
    // Only the start is compared, which leaves the rest of the JSON reader's message free to
    // change.
    EXPECT_TRUE(text.starts_with(std::string(kPrefix) + "syntax error")) << text;
}

struct RecordCase {
    std::string payload;
    std::string expected;  // the serialized preferences, or the error
};

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.payload; }

class RecordArgumentTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordArgumentTest, ReadsTheRecordOrGivesTheReadersReason) {
    // The payload is a temporary; the members stay valid because ArgumentObject keeps the text
    // they point into.
    ArgumentObject arguments(CommandPayload::json(GetParam().payload));
    ArgumentReader reader("set_capture_preferences", arguments);
    auto preferences = reader.record<CapturePreferences>("preferences");
    // Serializing the record again shows the defaults filled in for absent members, which a check
    // of the given members alone would miss.
    std::string got = preferences ? serialize_capture_preferences(*preferences) : preferences.error().message();
    EXPECT_EQ(got, GetParam().expected);
}

const std::string kPreferencesPrefix = "invalid args `preferences` for command `set_capture_preferences`: ";

// Absent and null differ: without lastSpaceId the record gets "space_general", while an explicit
// null stays null. Absent pins become nine nulls, but a given list of two is not padded. The
// unknown member "x" is ignored, and defaultMode has no default.
INSTANTIATE_TEST_SUITE_P(
    Preferences, RecordArgumentTest,
    ::testing::Values(
        RecordCase{
            R"({"preferences":{"defaultMode":"screen"}})",
            R"({"defaultMode":"screen","lastSpaceId":"space_general","pinnedSpaceIds":[null,null,null,null,null,null,null,null,null]})"},
        RecordCase{R"({"preferences":{"defaultMode":"file","lastSpaceId":null,"pinnedSpaceIds":["a",null],"x":1}})",
                   R"({"defaultMode":"file","lastSpaceId":null,"pinnedSpaceIds":["a",null]})"},
        RecordCase{R"({"preferences":{"lastSpaceId":null}})", kPreferencesPrefix + "missing field `defaultMode`"},
        RecordCase{R"({"preferences":{"defaultMode":"screen","defaultMode":"area"}})",
                   kPreferencesPrefix + "duplicate field `defaultMode`"},
        RecordCase{R"({"preferences":{"defaultMode":"Screen"}})",
                   kPreferencesPrefix +
                       "unknown variant `Screen`, expected one of `screen`, `area`, `window`, `paste`, `file`"},
        RecordCase{R"({"preferences":null})",
                   kPreferencesPrefix + "invalid type: null, expected struct CapturePreferences"},
        RecordCase{R"({})", kPreferencesPrefix + "command set_capture_preferences missing required key preferences"}));

TEST(ArgumentReaderTest, ADraftListFailsWholeOnOneMalformedElement) {
    std::string good =
        R"({"mode":"file","kind":"file","mimeType":"text/plain","bytesBase64":"YQ==","width":0,"height":0})";
    // Differs from `good` only in its width, so the refusal can come from nothing else.
    std::string bad =
        R"({"mode":"file","kind":"file","mimeType":"text/plain","bytesBase64":"YQ==","width":0.5,"height":0})";
    ArgumentObject ok_arguments(CommandPayload::json(R"({"assets":[)" + good + "," + good + "]}"));
    auto drafts =
        ArgumentReader("attach_assets_to_item", ok_arguments).record<std::vector<CaptureAssetDraftInput>>("assets");
    // An assertion that stops the test, since the lines below dereference the result.
    ASSERT_TRUE(drafts) << drafts.error().message();
    EXPECT_EQ(drafts->size(), 2u);
    // The drafts give no file name, and that reads as an empty string rather than a missing field.
    EXPECT_EQ(drafts->front().original_filename, "");

    // The valid draft comes first, so one element has already been read when the second fails;
    // parse() then returns the error and drops the partly filled list. The message names the
    // argument, not the element's position.
    ArgumentObject bad_arguments(CommandPayload::json(R"({"assets":[)" + good + "," + bad + "]}"));
    auto refused =
        ArgumentReader("attach_assets_to_item", bad_arguments).record<std::vector<CaptureAssetDraftInput>>("assets");
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().message(),
        "invalid args `assets` for command `attach_assets_to_item`: invalid type: floating point `0.5`, expected i64");
}

}  // namespace
}  // namespace marlinde::desktop_commands
