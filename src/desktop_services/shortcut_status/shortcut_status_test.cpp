/*
 * Follows a binding from the guarded state through build_shortcut_status to its JSON text. Whole
 * strings are compared, so key order, spacing and null handling are all fixed by these tests.
 */
#include "desktop_services/shortcut_status/shortcut_status_json.hpp"

#include <gtest/gtest.h>

namespace marlinde::shortcut_status {
namespace {

TEST(ShortcutStatusTest, IsWrittenInKeyOrderWithTheBindingOrNull) {
    // A fresh state holds no trigger, which must appear as null and not as an empty string or a
    // missing key.
    ShortcutBindingState binding;
    EXPECT_EQ(serialize_shortcut_status(build_shortcut_status(read_shortcut_binding(binding))),
              R"({"preferredTrigger":"CTRL+SHIFT+SPACE","activeTriggerDescription":null,"provider":"unsupported",)"
              R"("configureSupported":true,"conflicts":[],"appPrivateScanSupported":false})");
    // The recorded spelling differs from the preferred one, so mixing up the two fields would
    // show.
    write_shortcut_binding(binding, std::string(kActiveTriggerDescription));
    EXPECT_EQ(serialize_shortcut_status(build_shortcut_status(read_shortcut_binding(binding))),
              R"({"preferredTrigger":"CTRL+SHIFT+SPACE","activeTriggerDescription":"Ctrl+Shift+Space",)"
              R"("provider":"unsupported","configureSupported":true,"conflicts":[],"appPrivateScanSupported":false})");
}

TEST(ShortcutStatusTest, WritesAnyConflictsItIsGiven) {
    ShortcutStatus status = build_shortcut_status(std::nullopt);
    // Values follow the member order scope, trigger, owner, source, action. The quotes in the
    // action check escaping, while the angle brackets must pass through unchanged.
    status.conflicts.push_back({"gnome-custom", "<Ctrl><Shift>space", "Terminal", "dconf", "\"open\""});
    EXPECT_EQ(serialize_shortcut_status(status),
              R"({"preferredTrigger":"CTRL+SHIFT+SPACE","activeTriggerDescription":null,"provider":"unsupported",)"
              R"("configureSupported":true,"conflicts":[{"scope":"gnome-custom","trigger":"<Ctrl><Shift>space",)"
              R"("owner":"Terminal","source":"dconf","action":"\"open\""}],"appPrivateScanSupported":false})");
}

}  // namespace
}  // namespace marlinde::shortcut_status
