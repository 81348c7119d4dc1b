/*
 * Checks the rendered pages by searching for exact fragments, so a value must be both escaped and
 * in the right place, and compares the 200 response as a whole.
 */
#include "sync/auth/auth_pages.hpp"

#include <gtest/gtest.h>

namespace marlinde::sync {
namespace {

TEST(BrowserAuthPagesTest, ValuesAreEscapedWherePlaced) {
    // The state holds all four characters that need escaping in the form, and the redirect URI
    // ends in the callback path that gets replaced.
    BrowserAuthRequest request{"unused", "s<\"&>", "verifier", "http://127.0.0.1:8080/auth/callback"};
    std::string page = render_start_page(request);
    EXPECT_NE(page.find("name=\"state\" value=\"s&lt;&quot;&amp;&gt;\""), std::string::npos);
    // The raw state must not turn up anywhere else on the page.
    EXPECT_EQ(page.find("s<\""), std::string::npos);
    EXPECT_NE(page.find("<form method=\"post\" action=\"http://127.0.0.1:8080/auth/password\">"), std::string::npos);
    // A redirect URI without the callback path is the form's target itself.
    request.redirect_uri = "http://127.0.0.1:8080/other?a=\"b\"";
    EXPECT_NE(render_start_page(request).find("action=\"http://127.0.0.1:8080/other?a=&quot;b&quot;\""),
              std::string::npos);

    std::string result = render_result_page("A & B", "<script>");
    EXPECT_NE(result.find("<title>A &amp; B</title>"), std::string::npos);
    EXPECT_NE(result.find("<h1>A &amp; B</h1>\n<p>&lt;script&gt;</p>"), std::string::npos);
    // One character but two bytes, so a length counted in characters would fail here.
    EXPECT_EQ(html_response("é"),
              "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: 2\r\n"
              "connection: close\r\n\r\né");
}

}  // namespace
}  // namespace marlinde::sync
