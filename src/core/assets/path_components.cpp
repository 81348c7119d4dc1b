/*
 * Splits path text into components by Windows or POSIX rules without touching the file system, so
 * Windows paths can be parsed on any platform. A prefix or root is taken off first, and one shared
 * splitter handles the rest with the separator test it is given. The POSIX file name and parent
 * are worked out from the end of that list, so doubled or trailing slashes do not affect them.
 */
#include "core/assets/path_components.hpp"

namespace marlinde {
namespace {

bool is_windows_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text up to the next separator, and what follows that separator.
std::pair<std::string_view, std::string_view> next_segment(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && !is_windows_separator(text[at])) ++at;
    // The separator itself is dropped; without one, the remainder is empty.
    std::string_view rest = at < text.size() ? text.substr(at + 1) : std::string_view{};
    return {text.substr(0, at), rest};
}

// Prefixes that name a root of their own: verbatim (\\?\...), device (\\.\...)
// and UNC shares (\\server\share).
bool has_implicit_root_prefix(std::string_view path) {
    if (path.size() < 2 || !is_windows_separator(path[0]) || !is_windows_separator(path[1])) return false;
    std::string_view rest = path.substr(2);
    // A forward slash among the first four characters rules out the verbatim form. "//?/C:" still
    // passes below, as server "?" with share "C:".
    bool slash_in_head = path.substr(0, std::min<std::size_t>(4, path.size())).find('/') != std::string_view::npos;
    if (rest.size() >= 2 && rest[0] == '?' && rest[1] == '\\' && !slash_in_head) return true;
    if (rest.size() >= 2 && rest[0] == '.' && is_windows_separator(rest[1])) return true;
    auto [server, after_server] = next_segment(rest);
    auto [share, unused] = next_segment(after_server);
    // Both names are needed, so "\\server" alone is not a root of its own.
    return !server.empty() && !share.empty();
}

// Empty segments vanish, and "." survives only at the start of a path without a root. ".." is kept
// and not resolved, since a symbolic link could make that wrong. "./a//b/." gives ".", "a" and
// "b".
template <class IsSeparator>
void split_components(std::string_view rest, bool rooted, IsSeparator is_separator, std::vector<PathComponent>& out) {
    bool first = true;
    std::size_t at = 0;
    // Equality allows one last pass over an empty segment after a trailing separator; the step
    // past the end then stops the loop.
    while (at <= rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        std::string_view segment = rest.substr(at, end - at);
        if (segment == ".") {
            if (first && !rooted) out.push_back({ComponentKind::CurDir, segment});
        } else if (segment == "..") {
            out.push_back({ComponentKind::ParentDir, segment});
        } else if (!segment.empty()) {
            out.push_back({ComponentKind::Normal, segment});
        }
        first = false;
        at = end + 1;
    }
}

}  // namespace

WindowsPath parse_windows_path(std::string_view path) {
    WindowsPath parsed;
    if (has_implicit_root_prefix(path)) {
        parsed.absolute = true;
        // The whole path becomes one component and is not split further.
        parsed.components.push_back({ComponentKind::Prefix, path});
        return parsed;
    }
    std::string_view rest = path;
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        parsed.components.push_back({ComponentKind::Prefix, path.substr(0, 2)});
        rest = path.substr(2);
    }
    bool rooted = !rest.empty() && is_windows_separator(rest[0]);
    if (rooted) {
        parsed.components.push_back({ComponentKind::RootDir, rest.substr(0, 1)});
        rest = rest.substr(1);
    }
    // Needs both a drive and a root: "C:\a" is absolute, while "C:a" and "\a" are not. Without a
    // drive the first component is the root itself.
    parsed.absolute = rooted && !parsed.components.empty() && parsed.components.front().kind == ComponentKind::Prefix;
    split_components(rest, rooted, is_windows_separator, parsed.components);
    return parsed;
}

std::vector<PathComponent> posix_components(std::string_view path) {
    std::vector<PathComponent> out;
    bool rooted = !path.empty() && path[0] == '/';
    std::string_view rest = path;
    if (rooted) {
        out.push_back({ComponentKind::RootDir, path.substr(0, 1)});
        rest = path.substr(1);
    }
    split_components(
        rest, rooted, [](char c) { return c == '/'; }, out);
    return out;
}

// "a/b/" gives "b", while "/", "." and "a/.." give nothing.
std::optional<std::string> posix_file_name(const std::filesystem::path& path) {
    auto components = posix_components(path.native());
    if (components.empty() || components.back().kind != ComponentKind::Normal) return std::nullopt;
    return std::string(components.back().text);
}

std::optional<std::filesystem::path> posix_parent(const std::filesystem::path& path) {
    auto components = posix_components(path.native());
    if (components.empty()) return std::nullopt;
    auto last = components.back().kind;
    // A root has no parent. A lone "a" does have one, the empty path, and "a/.." gives "a" because
    // the last component is just removed.
    if (last != ComponentKind::Normal && last != ComponentKind::CurDir && last != ComponentKind::ParentDir)
        return std::nullopt;
    components.pop_back();
    std::string joined;
    for (const auto& component : components) {
        if (component.kind == ComponentKind::RootDir) {
            joined.assign(1, '/');
            continue;
        }
        // The root has already written its slash, so none is added after it: "/a/b/c" grows as
        // "/", "/a", "/a/b".
        if (!joined.empty() && joined.back() != '/') joined += '/';
        joined += component.text;
    }
    return std::filesystem::path(joined);
}

}  // namespace marlinde
