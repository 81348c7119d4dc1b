/*
 * Pins the tray's identity, menu rows and embedded icon to literal values, so a change to an id, a
 * label or the image has to be repeated here.
 */
#include "desktop_shell/tray/tray_menu.hpp"

#include <gtest/gtest.h>

#include "desktop_shell/tray/tray_icon.hpp"

namespace marlinde::desktop_shell {
namespace {

// "--" has nothing to keep, so its slug becomes "profile" while the title stays the raw name.
TEST(TrayIdentityTest, FollowsTheProfile) {
    const struct {
        std::string_view profile;
        TrayIdentity identity;
    } cases[] = {
        {"stable", {"marlinde-tray", std::nullopt}},       {"dev", {"marlinde-tray-dev", "Dev"}},
        {"team-b", {"marlinde-tray-team-b", "team-b"}},    {"--", {"marlinde-tray-profile", "--"}},
        {"Ab--C9__", {"marlinde-tray-ab-c9", "Ab--C9__"}}, {"_x", {"marlinde-tray-x", "_x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_tray_identity(c.profile), c.identity) << c.profile;
}

TEST(TrayMenuTest, HasItsFourRowsInOrder) {
    const auto rows = tray_menu_spec();
    // Stops the test on a wrong count, before the rows are indexed.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "open-marlinde");
    EXPECT_EQ(rows[0].label, "Open Marlinde");
    EXPECT_EQ(rows[1].id, "quick-capture");
    EXPECT_EQ(rows[1].label, "Quick Capture");
    EXPECT_EQ(rows[2].kind, TrayMenuKind::Separator);
    EXPECT_FALSE(rows[2].enabled);
    EXPECT_EQ(rows[3].id, "quit-marlinde");
    EXPECT_EQ(rows[3].label, "Quit Marlinde");
}

TEST(TrayIconTest, IsThe858BytePngOf256By256Pixels) {
    const auto png = tray_icon_png();
    ASSERT_EQ(png.size(), 858u);
    // Skips the first signature byte, which is not text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()) + 1, 3), "PNG");
    // PNG numbers are big-endian. The header's fields start at 16, after the 8-byte signature and
    // the chunk's 4-byte length and 4-byte type.
    auto be32 = [&](std::size_t at) {
        return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    };
    EXPECT_EQ(be32(16), 256);  // width
    EXPECT_EQ(be32(20), 256);  // height
    EXPECT_EQ(png[24], 8);     // bit depth
    EXPECT_EQ(png[25], 6);     // RGBA
}

}  // namespace
}  // namespace marlinde::desktop_shell
