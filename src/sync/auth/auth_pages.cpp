/*
 * Builds the HTML that the sign-in listener serves and wraps it into a complete HTTP response. The
 * start page is put together from three fixed pieces with the form target and the state between
 * them; the result page is a short format string. Both renderers escape the values they insert,
 * while html_response takes a finished page and sends it as it is. A caller therefore renders
 * first and wraps afterwards.
 */
#include "sync/auth/auth_pages.hpp"

#include <fmt/format.h>

#include "core/html_text.hpp"

namespace marlinde::sync {
namespace {

// Matched only at the end of the redirect URI, where render_start_page swaps it for the path the
// form posts to.
constexpr std::string_view kCallbackPath = "/auth/callback";

// The page's fixed parts around the two values (form target and state).
constexpr std::string_view kStartHead = R"(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Marlinde Cloud Sync</title>
<style>
body { font-family: system-ui, sans-serif; margin: 0; background: #f7f5f1; color: #202124; }
main { max-width: 360px; margin: 12vh auto 0; padding: 32px; border: 1px solid #d8d2c6; background: #fff; }
h1 { font-size: 24px; margin: 0 0 24px; }
.tabs { display: flex; gap: 8px; margin-bottom: 16px; }
.tabs button { flex: 1; padding: 8px; border: 1px solid #bbb; background: #fff; color: #202124; }
.tabs button[aria-pressed="true"] { background: #202124; color: #fff; }
label { display: block; margin: 12px 0 6px; }
input { width: 100%; box-sizing: border-box; padding: 10px; border: 1px solid #bbb; }
.confirm { display: none; }
body.signup .confirm { display: block; }
button[type="submit"] { width: 100%; margin-top: 18px; padding: 10px; background: #202124; color: #fff; border: 0; }
</style>
</head>
<body>
<main>
<h1>Marlinde Cloud Sync</h1>
<div class="tabs">
<button type="button" id="tab-login" aria-pressed="true">Login</button>
<button type="button" id="tab-signup" aria-pressed="false">Sign up</button>
</div>
<form method="post" action=")";

// Closes the action attribute and opens the value of the hidden state field, so the state comes
// back with the posted form.
constexpr std::string_view kStartMiddle = R"(">
<input type="hidden" name="state" value=")";

// The hidden mode field starts as "login" and setMode keeps it in step with the tabs, so the post
// tells which one was chosen. password_confirm is not marked required: it is hidden in login mode,
// where a browser would refuse to submit the form with it empty.
constexpr std::string_view kStartTail = R"(">
<input type="hidden" name="mode" id="mode" value="login">
<label for="email">Email</label>
<input id="email" name="email" type="email" autocomplete="email" required>
<label for="password">Password</label>
<input id="password" name="password" type="password" autocomplete="current-password" required>
<div class="confirm">
<label for="password_confirm">Confirm password</label>
<input id="password_confirm" name="password_confirm" type="password" autocomplete="new-password">
</div>
<button type="submit" id="submit">Login</button>
</form>
</main>
<script>
function setMode(mode) {
  var signup = mode === "signup";
  document.body.className = signup ? "signup" : "";
  document.getElementById("mode").value = mode;
  document.getElementById("tab-login").setAttribute("aria-pressed", signup ? "false" : "true");
  document.getElementById("tab-signup").setAttribute("aria-pressed", signup ? "true" : "false");
  document.getElementById("submit").textContent = signup ? "Sign up" : "Login";
}
document.getElementById("tab-login").addEventListener("click", function () { setMode("login"); });
document.getElementById("tab-signup").addEventListener("click", function () { setMode("signup"); });
</script>
</body>
</html>
)";

}  // namespace

std::string render_start_page(const BrowserAuthRequest& request) {
    std::string target = request.redirect_uri;
    if (target.ends_with(kCallbackPath))
        target.replace(target.size() - kCallbackPath.size(), kCallbackPath.size(), "/auth/password");
    std::string page;
    // Only an estimate: the doubled target leaves some room for characters that grow when escaped,
    // and the string still grows if that is too little.
    page.reserve(kStartHead.size() + kStartMiddle.size() + kStartTail.size() + 2 * target.size() +
                 request.state.size());
    // Both values land inside double-quoted attributes, where an unescaped quote would end the
    // attribute early. Plain appending also lets the braces of the CSS and the script stand as
    // they are, which a format string would need doubled.
    page.append(kStartHead).append(html_text(target)).append(kStartMiddle).append(html_text(request.state));
    page.append(kStartTail);
    return page;
}

std::string render_result_page(std::string_view title, std::string_view message) {
    // Escaped once and used twice, as {0} in the title and in the heading.
    std::string escaped_title = html_text(title);
    return fmt::format(
        "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>{0}</title>\n</head>\n<body>\n<h1>{0}</h1>\n"
        "<p>{1}</p>\n</body>\n</html>\n",
        escaped_title, html_text(message));
}

std::string html_response(std::string_view page) {
    // content-length counts bytes, not characters, and must match the page exactly: "é" in UTF-8
    // gives 2. The page is not escaped here, so its values must be escaped already.
    return fmt::format(
        "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: {}\r\nconnection: "
        "close\r\n\r\n{}",
        page.size(), page);
}

}  // namespace marlinde::sync
