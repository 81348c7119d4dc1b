/*
 * Checks the embedded web UI at two levels: the table built into the program, whose page and
 * scripts must fit together, and a small table made here, with bytes that are no zstd frame and a
 * size that does not fit. The lookup result is nested, so the tests look at the outer value for a
 * failure and at the inner one for a missing file.
 */
#include "desktop_shell/embedded_ui/embedded_ui.hpp"

#include <zstd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_shell/embedded_ui/embedded_ui_table.hpp"

namespace marlinde::desktop_shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<unsigned char> packed(const std::string& text) {
    // Takes room for the worst case first, then cuts to the size ZSTD_compress returns, so size()
    // is the exact frame length that a table entry needs.
    std::vector<unsigned char> out(ZSTD_compressBound(text.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
    return out;
}

TEST(EmbeddedUi, TheBuiltPageIsEmbeddedWithItsScriptsAndStyles) {
    auto page = find_embedded_ui_asset("/");
    ASSERT_TRUE(page.has_value()) << page.error().joined();
    ASSERT_TRUE(page->has_value());
    EXPECT_EQ((*page)->path, "/index.html");
    EXPECT_EQ((*page)->mime_type, "text/html; charset=utf-8");
    EXPECT_THAT((*page)->bytes, HasSubstr("<div id=\"root\"></div>"));
    EXPECT_THAT((*page)->bytes, HasSubstr("<title>Marlinde</title>"));

    // Every file unpacks to its size; every script is named by the page or, for
    // the panels loaded later, by another script; no file is inline script.
    struct Script {
        std::string name;
        std::string bytes;
    };
    std::vector<Script> scripts;
    for (const EmbeddedFile& file : embedded_ui_files()) {
        auto asset = find_embedded_ui_asset(file.path);
        ASSERT_TRUE(asset.has_value() && asset->has_value()) << file.path;
        EXPECT_EQ((*asset)->bytes.size(), file.unpacked_size);
        if (file.path.ends_with(".js")) {
            EXPECT_EQ((*asset)->mime_type, "text/javascript; charset=utf-8");
            std::string path(file.path);
            // Keeps the slash, "/assets/index-B8.js" becoming "/index-B8.js", so a name that is
            // merely the tail of another does not match.
            scripts.push_back({path.substr(path.rfind('/')), std::string((*asset)->bytes)});
        }
    }
    int named_by_page = 0;
    for (const Script& script : scripts) {
        bool named = (*page)->bytes.find(script.name) != std::string::npos;
        named_by_page += named ? 1 : 0;
        // A script that mentions its own name does not count as named.
        for (const Script& other : scripts)
            if (&other != &script && other.bytes.find(script.name) != std::string::npos) named = true;
        EXPECT_TRUE(named) << script.name;
    }
    // Without this, two scripts that name only each other would pass although the page loads
    // neither.
    EXPECT_GE(named_by_page, 1);
    // Matches only a tag without attributes; a script tag with a src passes.
    EXPECT_THAT((*page)->bytes, Not(HasSubstr("<script>")));
}

TEST(EmbeddedUi, RequestPathsMatchExactly) {
    struct Case {
        const char* request;
        const char* table_path;
    };
    for (const Case& c : {Case{"", "/index.html"}, Case{"/", "/index.html"}, Case{"/?x=1", "/index.html"},
                          Case{"/index.html#/quick-capture", "/index.html"}, Case{"/assets/a.js?v=2", "/assets/a.js"},
                          Case{"/../index.html", "/../index.html"}, Case{"/assets/%2e%2e/x", "/assets/%2e%2e/x"}}) {
        EXPECT_EQ(embedded_request_path(c.request), c.table_path) << c.request;
    }
    // These are successful lookups that find no file: no resolving of "..", case folding, slash
    // trimming or percent-decoding is done to make them match an entry.
    for (const char* missing : {"/../index.html", "/INDEX.HTML", "/index.html/", "//index.html", "/assets", "/assets/",
                                "index.html", "/assets/%2e%2e/index.html"}) {
        auto asset = find_embedded_ui_asset(missing);
        ASSERT_TRUE(asset.has_value()) << missing;
        EXPECT_FALSE(asset->has_value()) << missing;
    }
}

TEST(EmbeddedUi, LooksUpATableAndRefusesBytesThatDoNotUnpack) {
    auto good = packed("body { color: green; }");
    const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Sorted by path, as the binary search requires. The text is 22 bytes long, so the first and
    // last entries are right, while "/assets/short.css" claims 40 for the same frame.
    const EmbeddedFile table[] = {
        {"/assets/a.css", good.data(), good.size(), 22},
        {"/assets/broken.js", garbage, sizeof garbage, 100},
        {"/assets/short.css", good.data(), good.size(), 40},
        {"/index.html", good.data(), good.size(), 22},
    };
    auto css = find_embedded_ui_asset(table, "/assets/a.css");
    ASSERT_TRUE(css.has_value() && css->has_value());
    EXPECT_EQ((*css)->bytes, "body { color: green; }");
    EXPECT_EQ((*css)->mime_type, "text/css; charset=utf-8");

    auto broken = find_embedded_ui_asset(table, "/assets/broken.js");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(), "unpack embedded web UI file /assets/broken.js");
    EXPECT_TRUE(broken.error().has_cause());

    auto short_file = find_embedded_ui_asset(table, "/assets/short.css");
    ASSERT_FALSE(short_file.has_value());
    EXPECT_THAT(short_file.error().joined(), HasSubstr("expected 40"));

    // The search for "/assets/b.css" stops at "/assets/broken.js", since '.' sorts before 'r'; the
    // equality check turns that neighbour into no file.
    EXPECT_FALSE(find_embedded_ui_asset(table, "/assets/b.css")->has_value());
}

TEST(EmbeddedUi, MimeTypesFollowTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    for (const Case& c :
         {Case{"/index.html", "text/html; charset=utf-8"},
          Case{"/assets/index-B8.js", "text/javascript; charset=utf-8"},
          Case{"/assets/index.css", "text/css; charset=utf-8"}, Case{"/icon.svg", "image/svg+xml"},
          Case{"/a.png", "image/png"}, Case{"/font.woff2", "font/woff2"},
          Case{"/assets.d/noext", "application/octet-stream"}, Case{"/x.HTML", "application/octet-stream"}}) {
        EXPECT_EQ(mime_type_for_path(c.path), c.type) << c.path;
    }
}

}  // namespace
}  // namespace marlinde::desktop_shell
