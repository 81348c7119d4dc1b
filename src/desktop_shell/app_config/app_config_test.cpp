/*
 * Checks which URLs count as the app's own pages, and the size and colour of the default icon.
 */
#include "desktop_shell/app_config/app_config.hpp"

#include <gtest/gtest.h>

namespace marlinde::desktop_shell {
namespace {

TEST(AppConfigTest, OnlyPagesOfTheAppSchemeAndHostAreOurs) {
    EXPECT_EQ(page_url(kMainWindow), "marlinde-app://localhost/index.html");
    EXPECT_EQ(page_url(kQuickCaptureWindow), "marlinde-app://localhost/index.html#/quick-capture");
    for (const char* ours : {"marlinde-app://localhost/index.html",
                             "marlinde-app://localhost/index.html#/quick-capture", "marlinde-app://localhost/"})
        EXPECT_TRUE(is_app_page_url(ours)) << ours;
    // Near misses: a longer host, a missing slash after the host, another host or scheme, and an
    // upper-case scheme, which fails because the comparison is case-sensitive.
    for (const char* foreign :
         {"marlinde-app://localhost.example.com/index.html", "marlinde-app://localhostx/", "marlinde-app://localhost",
          "marlinde-app://other/index.html", "http://localhost/index.html", "marlinde-asset://localhost/index.html",
          "about:blank", "data:text/html,x", "file:///index.html", "MARLINDE-APP://localhost/index.html"})
        EXPECT_FALSE(is_app_page_url(foreign)) << foreign;
}

TEST(AppConfigTest, WindowIconIsBrandGreen) {
    const auto pixels = default_window_icon_rgba();
    // 32 x 32 pixels of 4 bytes make 4096; the loop below reads four bytes at a time and relies on
    // this size.
    ASSERT_EQ(pixels.size(), 4096u);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 0x1F);
        ASSERT_EQ(pixels[i + 1], 0x5E);
        ASSERT_EQ(pixels[i + 2], 0x4A);
        ASSERT_EQ(pixels[i + 3], 0xFF);
    }
}

}  // namespace
}  // namespace marlinde::desktop_shell
