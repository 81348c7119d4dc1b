#pragma once
// The layers of src/ and the one direction their includes may point: a file
// includes headers of its own layer or of lower ones, never of a higher layer
// and never of a sibling on the same level (shared code goes further down).
// The programs' own folders include nothing of each other, whatever their
// levels: what two programs share lives below both.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlinde::layering {

struct Layer {
    std::string_view folder;  // below src/, without a trailing slash
    int level = 0;
    bool program = false;  // the folder of one program's own code
};

// The layer whose folder holds `path` (relative to src/, '/' separated), if any.
std::optional<Layer> layer_of(std::string_view path);

// Why `file` may not include `header` (both relative to src/), or nothing when
// it may. Headers outside every layer (system, generated, test helpers) pass.
std::optional<std::string> include_violation(std::string_view file, std::string_view header);

// The quoted includes of a source text, in order.
std::vector<std::string> quoted_includes(std::string_view source);

// Every violation under `src_root`, one line each, plus one line for each
// folder directly below it (or below its grouping folders) that has no layer.
std::vector<std::string> scan_source_tree(const std::filesystem::path& src_root);

}  // namespace marlinde::layering
