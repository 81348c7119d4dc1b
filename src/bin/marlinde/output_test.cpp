/*
 * Pins the exact text of error reports and the joining of command-line words, down to blanks and
 * line feeds. Both tests call the functions directly and write nothing to standard output.
 */
#include "bin/marlinde/output.hpp"

#include <gtest/gtest.h>

namespace marlinde::cli {
namespace {

TEST(ErrorReportTest, LayoutByNumberOfCauses) {
    EXPECT_EQ(render_error_report(Error("body is required")), "Error: body is required\n");
    EXPECT_EQ(render_error_report(Error("open sqlite database", Error("unable to open database file"))),
              "Error: open sqlite database\n\nCaused by:\n    unable to open database file\n");
    // Two causes switch the layout to numbered lines, and the line feed in the inner one shows the
    // seven-blank continuation.
    Error three("outer", Error("middle", Error("line one\nline two")));
    EXPECT_EQ(render_error_report(three),
              "Error: outer\n\nCaused by:\n    0: middle\n    1: line one\n       line two\n");
    Error twelve("outer");
    for (int i = 11; i >= 0; --i) twelve = Error("outer", Error(std::to_string(i), i == 11 ? Error("x") : Error("y")));
    EXPECT_NE(render_error_report(twelve).find("    1: y\n"), std::string::npos);
}

TEST(JoinTextArgsTest, JoinsWithOneBlankAndTrimsUnicodeWhiteSpace) {
    EXPECT_EQ(*join_text_args({"  buy", "milk  "}, "body"), "buy milk");
    EXPECT_EQ(*join_text_args({"a  b", "c"}, "body"), "a  b c");
    // U+3000 and U+00A0 are white space outside ASCII, so a trim that knew only ASCII would leave
    // them.
    EXPECT_EQ(*join_text_args({"\u3000x\u00a0"}, "body"), "x");
    auto empty = join_text_args({" ", "\t"}, "space name");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "space name is required");
    // No words at all must give the same error as words made of blanks.
    EXPECT_EQ(join_text_args({}, "body").error().message(), "body is required");
}

}  // namespace
}  // namespace marlinde::cli
