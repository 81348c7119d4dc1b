/*
 * Checks the escaping through both entry points, the returning and the appending one.
 */
#include "core/html_text.hpp"

#include <gtest/gtest.h>

namespace marlinde {
namespace {

TEST(HtmlText, MarkupAndBothQuotesBecomeReferencesAndTheRestStays) {
    EXPECT_EQ(html_text("<a href=\"x\" title='y'>&amp;</a>"),
              "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
    EXPECT_EQ(html_text("plain · text"), "plain · text");

    // The tag already in the string stays as it is; only the appended text is escaped.
    std::string out = "<p>";
    append_html_text(out, "1 < 2");
    EXPECT_EQ(out, "<p>1 &lt; 2");
}

}  // namespace
}  // namespace marlinde
