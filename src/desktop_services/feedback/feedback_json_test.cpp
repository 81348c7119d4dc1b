/*
 * Checks the feedback readers and writers against literal JSON, and the choice of the metadata
 * target. The reading tests begin with one valid request or reply and alter it, then look at the
 * values or at the innermost error message. The writing tests compare whole outputs where they
 * can, so a change in key order, spacing or escaping makes them fail.
 */
#include "desktop_services/feedback/feedback_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "desktop_services/feedback/feedback_metadata.hpp"
#include "desktop_services/testing/sample_feedback_request.hpp"

namespace marlinde::feedback {
namespace {

// Has the required keys and neither of the optional ones. Each call parses afresh, so a test may
// alter its value freely.
nlohmann::json request_json() {
    return nlohmann::json::parse(R"({"category":"problem","area":"workbench","impact":"blocked","message":"It broke",
        "includeDiagnostics":true,"locale":"en-GB","timezone":"Europe/Berlin"})");
}

// The last entry of the chain is the innermost cause, which carries the JSON reader's own wording.
std::string reason(const Error& error) { return error.chain().back(); }

TEST(FeedbackJson, RequestReadsOptionalsAsAbsentAndSkipsUnknownKeys) {
    nlohmann::json value = request_json();
    value["pinned"] = true;
    // An explicit null has to read like a missing key; diagnostics, which is not in the value yet,
    // covers the missing case.
    value["contact"] = nullptr;
    auto request = read_feedback_request(value);
    ASSERT_TRUE(request) << request.error().joined();
    EXPECT_EQ(request->category, "problem");
    EXPECT_FALSE(request->contact);
    EXPECT_FALSE(request->diagnostics);
    EXPECT_TRUE(request->include_diagnostics);

    // The block leaves out its four optional texts and the entry leaves out its context. The level
    // "fatal" is not in kFeedbackRendererDiagnosticLevels, which shows that reading does not
    // validate.
    value["diagnostics"] = nlohmann::json::parse(R"({"appVersion":"0.3.0","channel":"stable","profile":"stable",
        "platform":"linux","arch":"x86_64","rendererDiagnostics":[{"level":"fatal","message":"m",
        "createdAt":"2026-03-01T09:30:00.000Z"}]})");
    request = read_feedback_request(value);
    ASSERT_TRUE(request) << request.error().joined();
    ASSERT_TRUE(request->diagnostics);
    EXPECT_FALSE(request->diagnostics->locale);
    ASSERT_EQ(request->diagnostics->renderer_diagnostics.size(), 1u);
    EXPECT_EQ(request->diagnostics->renderer_diagnostics[0].level, "fatal");  // not checked, passed on
    EXPECT_FALSE(request->diagnostics->renderer_diagnostics[0].context);
}

TEST(FeedbackJson, RequestFaultsNameTheKeyOrTheType) {
    nlohmann::json missing = request_json();
    missing.erase("includeDiagnostics");
    auto read = read_feedback_request(missing);
    ASSERT_FALSE(read);
    EXPECT_EQ(reason(read.error()), "missing field `includeDiagnostics`");

    nlohmann::json null_flag = request_json();
    // Null means "no value" only for an optional member; for a plain bool it is a wrong type, not
    // a missing field.
    null_flag["includeDiagnostics"] = nullptr;
    read = read_feedback_request(null_flag);
    ASSERT_FALSE(read);
    EXPECT_TRUE(reason(read.error()).starts_with("invalid type: null")) << reason(read.error());

    nlohmann::json number = request_json();
    number["message"] = 5;
    read = read_feedback_request(number);
    ASSERT_FALSE(read);
    EXPECT_TRUE(reason(read.error()).starts_with("invalid type: integer `5`")) << reason(read.error());
}

TEST(FeedbackJson, ResultIsReadStrictlyFromTheReplyBytes) {
    // White space around the value and an unknown key with nested content are both accepted. The
    // newline sits in an ordinary literal because a raw one would keep the backslash.
    auto result = read_feedback_result(R"( {"receiptId":"FB-1","message":"Thanks","extra":{"a":[1]}} )"
                                       "\n");
    ASSERT_TRUE(result) << result.error().joined();
    EXPECT_EQ(*result, (FeedbackSubmissionResult{"FB-1", "Thanks"}));

    struct Case {
        const char* body;
        const char* reason_start;
    };
    // The repeated key fails although both values are valid strings, so neither ID silently wins.
    // Text after the object fails whether it is a stray letter or a second complete object.
    const Case cases[] = {
        {R"({"receiptId":"FB-1"})", "missing field `message`"},
        {R"({"receiptId":"FB-1","message":"a","receiptId":"FB-2"})", "duplicate field `receiptId`"},
        {R"({"receiptId":"FB-1","message":"a"}x)", "trailing characters"},
        {R"({"receiptId":"FB-1","message":"a"}{})", "trailing characters"},
        {"", "syntax error"},
        {R"({"receiptId":1,"message":"a"})", "invalid type: integer `1`"},
    };
    for (const auto& c : cases) {
        auto read = read_feedback_result(c.body);
        ASSERT_FALSE(read) << c.body;
        // Compares only the start, so the reader may add details after it.
        EXPECT_TRUE(reason(read.error()).starts_with(c.reason_start)) << c.body << ": " << reason(read.error());
    }
}

TEST(FeedbackJson, PayloadBytesAreCompactEscapedAndInTableOrder) {
    // The message mixes a tab, quotes, a backslash, a non-ASCII letter, a slash and a control
    // character. Trimming removes the outer spaces but stops at \x01, which is not white space.
    // The contact is spaces around a no-break space, so it has to end up as null.
    FeedbackSubmissionRequest request{
        .category = "idea",
        .area = "quick-capture",
        .impact = "polish",
        .message = "  Tab\there \"quoted\" \\ caf\u00e9 /path\x01  ",
        .contact = " \u00a0 ",
        .include_diagnostics = true,
        .diagnostics = testing::sample_diagnostics(),
        .locale = "en",
        .timezone = "UTC",
    };
    // Sets two of the four optional texts, so that one output shows both strings and nulls.
    request.diagnostics->locale = "en";
    request.diagnostics->update_state = "idle";
    request.diagnostics->renderer_diagnostics = {{"warn", "C:\\Temp\\x", "ctx\b\f\r\n", "2026-03-01T09:30:00.000Z"},
                                                 {"info", "m", std::nullopt, "t"}};
    const auto metadata = build_feedback_metadata("0.3.0", false, "qa-1", "marlinde", "com.marlinde.desktop");
    EXPECT_EQ(write_feedback_payload_json(request, metadata),
              R"({"category":"idea","area":"quick-capture","impact":"polish",)"
              R"("message":"Tab\there \"quoted\" \\ caf)"
              "\u00e9"
              R"( /path\u0001","contact":null,)"
              R"("includeDiagnostics":true,"diagnostics":{"appVersion":"0.3.0","channel":"stable","profile":"stable",)"
              R"("platform":"linux","arch":"x86_64","locale":"en","timezone":null,"syncState":null,)"
              R"("updateState":"idle","rendererDiagnostics":[{"level":"warn","message":"C:\\Temp\\x",)"
              R"("context":"ctx\b\f\r\n","createdAt":"2026-03-01T09:30:00.000Z"},)"
              R"({"level":"info","message":"m","context":null,"createdAt":"t"}]},"locale":"en","timezone":"UTC",)"
              R"("metadata":{"version":"0.3.0","channel":"stable","profile":"qa-1","target":"stable",)"
              R"("platform":"linux","arch":"x86_64","appSlug":"marlinde","appIdentifier":"com.marlinde.desktop"}})");

    // Diagnostics only travel when the user chose to include them.
    request.include_diagnostics = false;
    // The diagnostics block is still filled in at this point, so the null below comes from the
    // flag alone.
    request.contact = " me@example.test\n";
    const std::string without = write_feedback_payload_json(request, metadata);
    EXPECT_NE(without.find(R"("contact":"me@example.test","includeDiagnostics":false,"diagnostics":null,)"),
              std::string::npos)
        << without;
    EXPECT_EQ(write_feedback_result_json({"FB-7", "Thanks \"you\""}),
              R"({"receiptId":"FB-7","message":"Thanks \"you\""})");
}

TEST(FeedbackJson, EmptyDiagnosticsBlockWritesNullsAndAnEmptyList) {
    // Starts with text in the buffer to show that the writer appends and does not clear it.
    std::string text = "prefix:";
    FeedbackDiagnostics diagnostics = testing::sample_diagnostics();
    diagnostics.profile = "dev";
    ASSERT_TRUE(write_feedback_diagnostics_json(diagnostics, text));
    EXPECT_EQ(text, R"(prefix:{"appVersion":"0.3.0","channel":"stable","profile":"dev","platform":"linux",)"
                    R"("arch":"x86_64","locale":null,"timezone":null,"syncState":null,"updateState":null,)"
                    R"("rendererDiagnostics":[]})");
}

TEST(FeedbackMetadata, TargetIsANamedProfileOrTheChannel) {
    struct Case {
        bool beta;
        const char* profile;
        const char* channel;
        const char* target;
    };
    // "qa-1" is not a named profile, so its target follows the channel: "stable" in a stable
    // build, "beta" in a beta one. A named profile wins over the channel, as with "stable" in a
    // beta build.
    const Case cases[] = {
        {false, "stable", "stable", "stable"}, {false, "beta", "stable", "beta"}, {false, "dev", "stable", "dev"},
        {false, "qa-1", "stable", "stable"},   {true, "qa-1", "beta", "beta"},    {true, "stable", "beta", "stable"},
    };
    for (const auto& c : cases) {
        const auto m = build_feedback_metadata("0.3.0", c.beta, c.profile, "s", "i");
        EXPECT_EQ(m.channel, c.channel) << c.profile;
        EXPECT_EQ(m.target, c.target) << c.profile;
    }
}

}  // namespace
}  // namespace marlinde::feedback
