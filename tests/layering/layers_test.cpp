/*
 * Checks the include rules at three depths: a table of file and header pairs put to
 * include_violation, one sample text put to quoted_includes, and small or real folder trees put to
 * scan_source_tree. The pair and text tests create no files, so a failure there points at the
 * rules or the parser, while a failure of the last test alone points at an include or folder in
 * the real tree.
 */
#include "layers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/testing/temp_dir.hpp"

namespace marlinde::layering {
namespace {

TEST(IncludeLayersTest, AllowsOnlyItsOwnLayerAndLowerOnes) {
    struct Case {
        std::string_view file;
        std::string_view header;
        bool allowed;
    };
    // Allowed rows point down or stay inside one layer; refused rows point up or sideways. The two
    // program folders share a name prefix: if bin/marlinde-contracts were matched as bin/marlinde,
    // the row from main.cpp to type_export.hpp would count as one layer and pass, yet it has to be
    // refused.
    const Case cases[] = {
        {"core/store.cpp", "core/json/json_value.hpp", true},
        {"net/curl_http_transport.cpp", "core/error.hpp", true},
        {"sync/auth/supabase_auth.cpp", "net/http_transport.hpp", true},
        {"desktop_commands/sync_commands.cpp", "commands/application/sync_steps.hpp", true},
        {"desktop_shell/gtk/shell_ports.cpp", "desktop_commands/dispatch/ports.hpp", true},
        {"desktop_shell/gtk/shell_ports.cpp", "desktop_services/shortcut_status/shortcut_status.hpp", true},
        {"bin/marlinde/commands/run.cpp", "commands/application/item_steps.hpp", true},
        {"bin/marlinde-contracts/command_declaration_export.cpp", "desktop_commands/dispatch/command_list.hpp", true},
        {"core/store.cpp", "net/http_transport.hpp", false},
        {"net/http_client.cpp", "sync/sync_log.hpp", false},
        {"sync/sync_log.hpp", "backup/export.hpp", false},
        {"desktop_services/updates/update_check.cpp", "sync/backend_config.hpp", false},
        {"commands/application/sync_steps.cpp", "desktop_commands/dispatch/app_state.hpp", false},
        {"desktop_commands/dispatch/ports.hpp", "desktop_shell/updates/update_install.hpp", false},
        {"bin/marlinde-contracts/type_descriptions.cpp", "desktop_shell/shortcut/shortcut_status.hpp", false},
        {"bin/marlinde/commands/run.cpp", "desktop_commands/commands.hpp", false},
        {"bin/marlinde/main.cpp", "bin/marlinde-contracts/type_export.hpp", false},
        // What both programs share lies below them, not in one of them.
        {"desktop_shell/lazy/lazy_unavailable.cpp", "bin/marlinde/output.hpp", false},
        {"desktop_shell/lazy/lazy_unavailable.cpp", "lazy_libraries/lazy_libraries.hpp", true},
        {"core/assets/sha256.cpp", "lazy_libraries/lazy_libraries.hpp", true},
        {"lazy_libraries/lazy_libraries.cpp", "core/error.hpp", false},
        // Outside every layer: system, generated and test-only headers.
        {"core/store.cpp", "marlinde/build_settings.hpp", true},
        {"desktop_commands/sync_commands_test.cpp", "sync_backend/test_backend.hpp", true},
        {"bin/marlinde-contracts/type_export.cpp", "type_text.hpp", true},
    };
    // Only the presence of a violation is compared, not its wording. The pair is printed because
    // every row fails at the same source position, and EXPECT lets the remaining rows run.
    for (const auto& c : cases)
        EXPECT_EQ(!include_violation(c.file, c.header).has_value(), c.allowed) << c.file << " -> " << c.header;
}

TEST(IncludeLayersTest, ReadsQuotedIncludesOnly) {
    EXPECT_EQ(quoted_includes("#include \"core/error.hpp\"\n"
                              "  #  include   \"net/http_transport.hpp\" // why\n"
                              "#include <net/if.h>\n"
                              "// #include \"sync/sync_log.hpp\"\n"
                              "#pragma once\n"
                              "#include \"desktop_shell/x.hpp\""),
              (std::vector<std::string>{"core/error.hpp", "net/http_transport.hpp", "desktop_shell/x.hpp"}));
}

// Only core to sync points upward; the includes from sync and from bin/marlinde point down and
// must add no line. bin is a grouping folder, so it is not reported itself, but its child stray
// is.
TEST(IncludeLayersTest, ScanNamesEachUpwardIncludeAndEachFolderWithoutALayer) {
    marlinde::testing::TempDir dir;
    const auto src = dir.path() / "src";
    std::filesystem::create_directories(src / "core");
    std::filesystem::create_directories(src / "sync");
    std::filesystem::create_directories(src / "bin" / "marlinde");
    std::filesystem::create_directories(src / "bin" / "stray");
    std::filesystem::create_directories(src / "gadgets");
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // scan reads it.
    std::ofstream(src / "core" / "a.hpp") << "#include \"sync/b.hpp\"\n";
    std::ofstream(src / "sync" / "b.hpp") << "#include \"core/a.hpp\"\n";
    std::ofstream(src / "bin" / "marlinde" / "main.cpp") << "#include \"sync/b.hpp\"\n#include \"core/a.hpp\"\n";
    // The vectors are compared in order: the include line comes first, then the folders.
    EXPECT_EQ(scan_source_tree(src), (std::vector<std::string>{
                                         "core/a.hpp includes sync/b.hpp of a higher layer (core may not reach sync)",
                                         "src/bin/stray belongs to no layer",
                                         "src/gadgets belongs to no layer",
                                     }));
}

// Each problem becomes a failure of its own, so one run lists them all; an empty result passes.
TEST(IncludeLayersTest, TheSourceTreeIncludesDownwardOnly) {
    for (const auto& problem : scan_source_tree(MARLINDE_SOURCE_DIR)) ADD_FAILURE() << problem;
}

}  // namespace
}  // namespace marlinde::layering
