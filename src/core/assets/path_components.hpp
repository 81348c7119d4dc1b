#pragma once
// Path component parsing under two rule sets. Asset paths travel between
// machines (sync payloads, backups, a Windows peer), so the guards read them
// with the Windows rules on every platform; paths of this machine's own files
// are read with the POSIX rules.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlinde {

enum class ComponentKind { Prefix, RootDir, CurDir, ParentDir, Normal };

struct PathComponent {
    ComponentKind kind;
    std::string_view text;

    bool operator==(const PathComponent&) const = default;
};

struct WindowsPath {
    // A drive letter with a separator, a UNC share, or a verbatim or device prefix.
    bool absolute = false;
    std::vector<PathComponent> components;
};

// "/" and "\" both separate; empty segments and inner "." segments give no
// component; a leading "." is a CurDir component.
WindowsPath parse_windows_path(std::string_view path);

// "/" separates; a leading "/" is a RootDir component; otherwise as above.
std::vector<PathComponent> posix_components(std::string_view path);

// The last component when it is a plain name.
std::optional<std::string> posix_file_name(const std::filesystem::path& path);
// Everything before the last component; none for an empty path or a root.
std::optional<std::filesystem::path> posix_parent(const std::filesystem::path& path);

}  // namespace marlinde
