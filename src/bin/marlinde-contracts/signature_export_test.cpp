/*
 * Runs the signature export over fixture files and compares status, output and error text exactly.
 * The expected JSON of the marked fixtures is kept in constants. Successful cases show the list
 * layout and the order of the paths; failing ones show that a single message names the path as it
 * was passed and that the output stays empty, even after an earlier file was scanned without
 * error.
 */
#include "signature_export.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/testing/temp_dir.hpp"
#include "testing/test_support.hpp"

namespace marlinde::contracts {
namespace {

using testing::fixture_path;

// Stops after the last object, without line feed or closing bracket, so that a case can either
// close the list or go on with further objects.
const std::string kMarkerWithArguments = R"json([
  {
    "command": "list_items",
    "args": [
      {
        "name": "view",
        "type": "const std :: string &"
      },
      {
        "name": "limit",
        "type": "std :: int64_t"
      }
    ],
    "return_type": "std :: vector < ConsumableItem >"
  },
  {
    "command": "ping",
    "args": [],
    "return_type": "bool"
  })json";

const std::string kOnlyReal = R"json([
  {
    "command": "real",
    "args": [],
    "return_type": "()"
  }
]
)json";

const std::string kOnlyGlobal = R"json([
  {
    "command": "at_global_scope",
    "args": [
      {
        "name": "count",
        "type": "int"
      }
    ],
    "return_type": "()"
  }
]
)json";

TEST(ExportCommandSignatures, FixtureFiles) {
    struct Case {
        std::string label;
        std::vector<std::string> paths;
        int status;
        std::string out;
        std::string err;
    };
    // In the last case that uses this path, the second file would fail too, so the single message
    // shows that the run stops at the first failure.
    const std::string missing = fixture_path("missing.cpp");
    // Where the same file is passed twice, substr(2) drops the opening bracket and line feed of
    // the second copy, and a comma joins it to the first: list_items, ping, list_items, ping form
    // one array, with duplicates kept.
    const std::vector<Case> cases{
        {"no marked function", {fixture_path("no_marked_function.cpp")}, 0, "[]\n", ""},
        {"marker with arguments", {fixture_path("marker_with_arguments.cpp")}, 0, kMarkerWithArguments + "\n]\n", ""},
        {"bare command attribute", {fixture_path("bare_command_attribute.cpp")}, 0, kOnlyReal, ""},
        {"function in a namespace", {fixture_path("function_in_namespace.cpp")}, 0, kOnlyGlobal, ""},
        {"same file twice",
         {fixture_path("marker_with_arguments.cpp"), fixture_path("marker_with_arguments.cpp")},
         0,
         kMarkerWithArguments + ",\n" + kMarkerWithArguments.substr(2) + "\n]\n",
         ""},
        {"syntax error in an unmarked function after a good file",
         {fixture_path("marker_with_arguments.cpp"), fixture_path("syntax_error_unmarked.cpp")},
         1,
         "",
         "failed to parse " + fixture_path("syntax_error_unmarked.cpp") + ": syntax error: missing identifier\n"},
        {"unnamed parameter",
         {fixture_path("unnamed_parameter.cpp")},
         1,
         "",
         "failed to parse " + fixture_path("unnamed_parameter.cpp") +
             ": save_note has unsupported command parameter pattern\n"},
        {"out-of-line member definition",
         {fixture_path("receiver.cpp")},
         1,
         "",
         "failed to parse " + fixture_path("receiver.cpp") +
             ": Window::close has a receiver parameter, which is not supported for window-shell command export\n"},
        {"explicit object parameter",
         {fixture_path("explicit_object_parameter.cpp")},
         1,
         "",
         "failed to parse " + fixture_path("explicit_object_parameter.cpp") +
             ": focus has a receiver parameter, which is not supported for window-shell command export\n"},
        {"missing file", {missing}, 1, "", "failed to read " + missing + ": No such file or directory\n"},
        {"relative path as passed",
         {"no/such/dir/commands.cpp"},
         1,
         "",
         "failed to read no/such/dir/commands.cpp: No such file or directory\n"},
        {"a directory",
         {MARLINDE_CONTRACTS_FIXTURES},
         1,
         "",
         "failed to read " MARLINDE_CONTRACTS_FIXTURES ": Is a directory\n"},
        {"stops at the first failure",
         {missing, fixture_path("unnamed_parameter.cpp")},
         1,
         "",
         "failed to read " + missing + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(export_command_signatures(c.paths, out, err), c.status) << c.label;
        EXPECT_EQ(out.str(), c.out) << c.label;
        EXPECT_EQ(err.str(), c.err) << c.label;
    }
}

TEST(ExportCommandSignatures, InvalidUtf8IsAReadFailure) {
    marlinde::testing::TempDir tmp;
    const std::string path = (tmp / "latin1.cpp").string();
    // Byte 0xe9 opens a three-byte UTF-8 sequence, but a line feed follows instead of a
    // continuation byte. The stream is a temporary that is closed at the end of this statement, so
    // the file is fully written before the export reads it.
    std::ofstream(path, std::ios::binary) << "// caf\xe9\n[[webshell::command]] void f();\n";
    std::ostringstream out, err;
    // The marked function in the file is not reached, as the text is refused before it is scanned.
    EXPECT_EQ(export_command_signatures({path}, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "failed to read " + path + ": stream did not contain valid UTF-8\n");
}

}  // namespace
}  // namespace marlinde::contracts
