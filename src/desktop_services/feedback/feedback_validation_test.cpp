/*
 * Checks both passes over a feedback request with tables of cases. Each case starts from a fresh
 * sample request, makes one change or puts in one diagnostics entry, and compares the outcome with
 * the expected message or verdict. The limits are tried at their exact value and one above it, and
 * some cases break two rules at once to fix which one is reported. The sample must itself be valid
 * and carry diagnostics that are switched on, since the changes build on that.
 */
#include "desktop_services/feedback/feedback_validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop_services/feedback/feedback_json.hpp"
#include "desktop_services/testing/sample_feedback_request.hpp"

namespace marlinde::feedback {
namespace {

using testing::sample_request;

// Only the message and context vary between cases; the level and time are fixed.
FeedbackRendererDiagnostic entry(std::string message, std::optional<std::string> context = std::nullopt) {
    return {"info", std::move(message), std::move(context), "2026-03-01T09:30:00.000Z"};
}

// Grows the first entry's message until the block's JSON has exactly `bytes` bytes.
void size_block_to(FeedbackSubmissionRequest& request, std::size_t bytes) {
    auto& entries = request.diagnostics->renderer_diagnostics;
    // An entry with an empty message gives the size of everything around the text, braces and
    // field names included.
    entries = {entry("")};
    std::string text;
    (void)write_feedback_diagnostics_json(*request.diagnostics, text);
    // An x needs no JSON escape, so each one adds exactly one byte: if the block takes 300 bytes
    // with an empty message, a target of 12000 needs 11700 of them. The target must not be below
    // the measured size, or the unsigned subtraction wraps round to a huge count.
    entries[0].message.assign(bytes - text.size(), 'x');
}

using Change = std::function<void(FeedbackSubmissionRequest&)>;

TEST(FeedbackValidation, RulesApplyInOrderWithTheirMessages) {
    struct Case {
        const char* name;
        Change change;
        const char* message;  // nullptr: passes
    };
    // One character but two bytes in UTF-8, which tells the byte limit from a character limit:
    // 2000 of them make 4000 bytes and pass, 2001 make 4002 and fail.
    const std::string e_acute = "\u00e9";
    std::string two_thousand_e;
    for (int i = 0; i < 2000; ++i) two_thousand_e += e_acute;
    // The order of the rules shows in the rows that break two of them. A contact of 127 + 1 + 127
    // = 255 bytes with a line break inside is reported as too large, not as two lines, and 11 huge
    // entries are reported for their count, not their size. Blanks at the ends are trimmed first,
    // so a contact may end in a line break and a message of 4000 letters may have blanks around
    // it.
    const Case cases[] = {
        {"valid", [](auto&) {}, nullptr},
        {"category in capitals", [](auto& r) { r.category = "Idea"; }, "feedback category is not supported"},
        {"category with a blank", [](auto& r) { r.category = "idea "; }, "feedback category is not supported"},
        {"area", [](auto& r) { r.area = "settings"; }, "feedback area is not supported"},
        {"impact", [](auto& r) { r.impact = "Blocked"; }, "feedback impact is not supported"},
        {"category checked first", [](auto& r) { r.category = "x", r.message = ""; },
         "feedback category is not supported"},
        {"two letters with blanks", [](auto& r) { r.message = "  ab \n"; }, "feedback message is required"},
        {"three letters", [](auto& r) { r.message = " abc "; }, nullptr},
        {"three emoji", [](auto& r) { r.message = "\U0001F600\U0001F600\U0001F600"; }, nullptr},
        {"4000 ASCII", [](auto& r) { r.message = std::string(4000, 'a'); }, nullptr},
        {"4001 ASCII", [](auto& r) { r.message = std::string(4001, 'a'); }, "feedback message is too large"},
        {"4000 ASCII in blanks", [](auto& r) { r.message = "\u3000" + std::string(4000, 'a') + "\t"; }, nullptr},
        {"2000 two-byte characters", [&](auto& r) { r.message = two_thousand_e; }, nullptr},
        {"2001 two-byte characters", [&](auto& r) { r.message = two_thousand_e + e_acute; },
         "feedback message is too large"},
        {"contact of 254", [](auto& r) { r.contact = std::string(254, 'c'); }, nullptr},
        {"contact of 255", [](auto& r) { r.contact = std::string(255, 'c'); }, "feedback contact is too large"},
        {"contact of 255 with a line break",
         [](auto& r) { r.contact = std::string(127, 'c') + "\n" + std::string(127, 'c'); },
         "feedback contact is too large"},
        {"contact on two lines", [](auto& r) { r.contact = "me\nyou"; }, "feedback contact must be a single line"},
        {"contact with a carriage return", [](auto& r) { r.contact = "me\ryou"; },
         "feedback contact must be a single line"},
        {"contact ending in a line break", [](auto& r) { r.contact = "me@example.test\n"; }, nullptr},
        {"blank contact", [](auto& r) { r.contact = "   "; }, nullptr},
        {"10 entries", [](auto& r) { r.diagnostics->renderer_diagnostics.assign(10, entry("m")); }, nullptr},
        {"11 entries", [](auto& r) { r.diagnostics->renderer_diagnostics.assign(11, entry("m")); },
         "feedback diagnostics include too many renderer entries"},
        {"11 huge entries: count before size",
         [](auto& r) { r.diagnostics->renderer_diagnostics.assign(11, entry(std::string(20000, 'x'))); },
         "feedback diagnostics include too many renderer entries"},
        {"block of 12000 bytes", [](auto& r) { size_block_to(r, 12000); }, nullptr},
        {"block of 12001 bytes", [](auto& r) { size_block_to(r, 12001); }, "feedback diagnostics are too large"},
        {"20 entries not sent",
         [](auto& r) { r.include_diagnostics = false, r.diagnostics->renderer_diagnostics.assign(20, entry("m")); },
         nullptr},
        {"included but absent", [](auto& r) { r.diagnostics.reset(); }, nullptr},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so a change made by one row cannot reach the next.
        FeedbackSubmissionRequest request = sample_request();
        c.change(request);
        auto checked = validate_feedback_request(request);
        if (!c.message) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a passing result.
            EXPECT_TRUE(checked) << c.name << ": " << checked.error().message();
        } else {
            // Asserted rather than expected, because the next line reads the error and there is
            // none if the request passed.
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().message(), c.message) << c.name;
        }
    }
}

TEST(FeedbackValidation, DiagnosticsWithSecretsLogsOrUserPathsAreUnsafe) {
    struct Case {
        const char* name;
        FeedbackRendererDiagnostic entry;
        bool safe;
    };
    const Case cases[] = {
        {"plain", entry("list loaded", "operation=list"), true},
        {"access token in capitals", entry("ACCESS_TOKEN=abc"), false},
        {"bearer with a blank", entry("Authorization: Bearer abc"), false},
        {"bearer without a blank", entry("bearer-less"), true},
        {"refresh token", entry("m", "refresh_token"), false},
        {"service role", entry("Service_Role key"), false},
        {"r2 secret", entry("R2_SECRET"), false},
        {"r2 access key", entry("r2_access_key"), false},
        {"log file", entry("wrote marlinde.LOG"), false},
        {"env file", entry("read .env.local"), false},
        {"database file", entry("Marlinde.sqlite locked"), false},
        {"Linux home folder", entry("open /home/ada/notes.txt"), false},
        {"macOS users folder", entry("/Users/ada/file"), false},
        {"macOS temporary folders", entry("/private/var/tmp"), false},
        {"macOS var folders", entry("/var/folders/xy"), false},
        {"Windows users folder", entry("m", "C:\\Users\\ada\\x.txt"), false},
        {"AppData of a profile", entry("m", "D:\\Profiles\\ada\\AppData\\Roaming"), false},
        {"Linux system path", entry("/usr/share/fonts"), true},
        {"Windows path elsewhere", entry("C:\\Program Files\\Marlinde"), true},
    };
    for (const auto& c : cases) {
        FeedbackSubmissionRequest request = sample_request();
        // Replaces the sample's own entries, so the entry of the row decides the verdict.
        request.diagnostics->renderer_diagnostics = {c.entry};
        EXPECT_EQ(check_feedback_diagnostics_safe(request), c.safe) << c.name;
        // A block that is not sent is never refused.
        request.include_diagnostics = false;
        EXPECT_TRUE(check_feedback_diagnostics_safe(request)) << c.name;
    }
    // The flag stays set here and only the block is missing, the other way in which nothing would
    // be sent.
    FeedbackSubmissionRequest absent = sample_request();
    absent.diagnostics.reset();
    EXPECT_TRUE(check_feedback_diagnostics_safe(absent));
}

}  // namespace
}  // namespace marlinde::feedback
