/*
 * Checks that folders under a source root include only what their place in a fixed table of levels
 * permits. A scan first looks for folders the table does not cover, then reads each source file,
 * pulls out its quoted includes and judges every file and header pair by the layers their paths
 * fall in. Findings come back as sorted sentences, and an empty list means none were found. Paths
 * are compared as text relative to the root, with forward slashes.
 */
#include "layers.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace marlinde::layering {
namespace {

// lazy_libraries <- core <- net, x11 <- sync, backup, capture, desktop_services
// <- commands/application <- desktop_commands, bin/marlinde <- desktop_shell,
// bin/marlinde-contracts (which writes the page's command declarations from the
// command list); the three programs reach none of each other's folders.
constexpr std::array<Layer, 14> kLayers{{
    {"lazy_libraries", 0},
    {"allocator", 1},
    {"core", 1},
    {"net", 2},
    {"x11", 2},
    {"sync", 3},
    {"backup", 3},
    {"capture", 3},
    {"desktop_services", 3},
    {"commands/application", 4},
    {"desktop_commands", 5},
    {"bin/marlinde", 5, true},
    {"bin/marlinde-contracts", 6, true},
    {"desktop_shell", 6, true},
}};

// Folders that only group layers; each of their subfolders must be a layer.
constexpr std::array<std::string_view, 2> kGroupingFolders{"bin", "commands"};

// The slash test keeps "bin/marlinde" from claiming "bin/marlinde-contracts/x", where the next
// character is "-". The size test comes first so that the index is in range.
bool lies_in(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_source(const std::filesystem::path& path) {
    const auto extension = path.extension();
    return extension == ".cpp" || extension == ".hpp" || extension == ".h" || extension == ".c";
}

}  // namespace

// Needs a path below the folder: "core/x" gives core, while plain "core" gives nothing. No table
// folder lies inside another, so at most one entry matches.
std::optional<Layer> layer_of(std::string_view path) {
    for (const auto& layer : kLayers)
        if (lies_in(path, layer.folder)) return layer;
    return std::nullopt;
}

// A path outside the table, such as a bare "layers.hpp", is never a violation. For the rest the
// target must have a lower level: net (2) may include core (1), but sync and backup (both 3) are
// siblings.
std::optional<std::string> include_violation(std::string_view file, std::string_view header) {
    const auto from = layer_of(file);
    const auto to = layer_of(header);
    if (!from || !to || from->folder == to->folder) return std::nullopt;
    // Has to precede the level test, which would let desktop_shell (6) include bin/marlinde (5).
    if (from->program && to->program)
        return std::string(file) + " includes " + std::string(header) + " of another program (" +
               std::string(from->folder) + " may not reach " + std::string(to->folder) + ")";
    if (to->level < from->level) return std::nullopt;
    const std::string_view relation = to->level > from->level ? "a higher layer" : "a sibling layer";
    return std::string(file) + " includes " + std::string(header) + " of " + std::string(relation) + " (" +
           std::string(from->folder) + " may not reach " + std::string(to->folder) + ")";
}

// Returns owned strings, not views, because scan_source_tree passes a temporary text that is gone
// before its loop body runs.
std::vector<std::string> quoted_includes(std::string_view source) {
    std::vector<std::string> found;
    std::size_t position = 0;
    while (position < source.size()) {
        std::size_t end = source.find('\n', position);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(position, end - position);
        // For a last line without a newline this goes one past the size, which still ends the
        // loop.
        position = end + 1;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] != '#') continue;
        line.remove_prefix(first + 1);
        // A lone "#" makes the search return npos; min clamps that to the line's length, since
        // removing more would be undefined.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!line.starts_with("include")) continue;
        const auto open = line.find('"');
        if (open == std::string_view::npos) continue;
        const auto close = line.find('"', open + 1);
        if (close == std::string_view::npos) continue;
        // In include "net/a.hpp" the quotes stand at 8 and 18, so 9 characters are taken from
        // position 9.
        found.emplace_back(line.substr(open + 1, close - open - 1));
    }
    return found;
}

std::vector<std::string> scan_source_tree(const std::filesystem::path& src_root) {
    std::vector<std::string> problems;
    for (const auto& entry : std::filesystem::directory_iterator(src_root)) {
        if (!entry.is_directory()) continue;
        const std::string name = entry.path().filename().string();
        if (std::find(kGroupingFolders.begin(), kGroupingFolders.end(), name) != kGroupingFolders.end()) {
            for (const auto& inner : std::filesystem::directory_iterator(entry.path())) {
                const std::string inner_name = name + "/" + inner.path().filename().string();
                // The added "/x" makes a folder name look like a file inside it, the form layer_of
                // matches.
                if (inner.is_directory() && !layer_of(inner_name + "/x"))
                    problems.push_back("src/" + inner_name + " belongs to no layer");
            }
        } else if (!layer_of(name + "/x")) {
            problems.push_back("src/" + name + " belongs to no layer");
        }
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src_root)) {
        if (!entry.is_regular_file() || !is_source(entry.path())) continue;
        const std::string file = entry.path().lexically_relative(src_root).generic_string();
        for (const auto& header : quoted_includes(read_file(entry.path())))
            if (auto violation = include_violation(file, header)) problems.push_back(std::move(*violation));
    }
    // Directory iteration has no specified order, so sorting keeps the report the same from run to
    // run.
    std::sort(problems.begin(), problems.end());
    return problems;
}

}  // namespace marlinde::layering
