/*
 * Maps asset URLs to files on disk and admits only those below the scope's roots.
 * asset_scope_for_database derives the roots from the database path. resolve_asset_url decodes the
 * URL into a path, resolves symbolic links and only then compares it with the roots, which are
 * resolved anew for each request.
 */
#include "desktop_shell/asset_scope/asset_scope.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/assets/asset_layout.hpp"
#include "desktop_shell/app_config/app_config.hpp"

namespace marlinde::desktop_shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMalformed = "asset URL is malformed";
constexpr std::string_view kOutside = "asset path is outside the asset scope";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes first and checks afterwards, so "%2F" and "%2e%2e" are refused just like their plain
// forms.
Result<std::string> decode_segment(std::string_view segment) {
    std::string decoded;
    decoded.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            decoded.push_back(segment[i]);
            continue;
        }
        // Two digits must follow: "%41" has length 3 and passes at position 0, while "%4" fails.
        if (i + 2 >= segment.size()) return Error(std::string(kMalformed));
        const int high = hex_value(segment[i + 1]);
        const int low = hex_value(segment[i + 2]);
        if (high < 0 || low < 0) return Error(std::string(kMalformed));
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (decoded.find('/') != std::string::npos || decoded.find('\0') != std::string::npos)
        return Error(std::string(kMalformed), Error("an encoded separator or NUL in a path segment"));
    if (decoded == "." || decoded == "..") return Error(std::string(kMalformed), Error("a relative path segment"));
    return decoded;
}

// Compares whole path components, so /d/area2/x is not within /d/area. The root itself does not
// count, since something must remain after it.
bool is_within(const fs::path& path, const fs::path& root) {
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end() && path_at != path.end();
}

// The root as it lies on disk, when no symbolic link leads to it from the
// data directory: a linked folder could point anywhere.
std::optional<fs::path> canonical_root(const fs::path& canonical_data, const fs::path& data, const fs::path& root) {
    std::error_code error;
    fs::path canonical = fs::canonical(root, error);
    // The data directory may itself be reached through a link: if /d resolves to /m, the root
    // /d/area must resolve to /m/area. A root that does not exist yet gives an error and so no
    // value.
    if (error || canonical != canonical_data / root.lexically_relative(data)) return std::nullopt;
    return canonical;
}

}  // namespace

AssetScope asset_scope_for_database(const std::optional<fs::path>& database_path) {
    // An empty scope has no roots, so resolve_asset_url admits nothing for it.
    if (!database_path || database_path->empty()) return {};
    std::error_code error;
    fs::path data = fs::absolute(data_directory_of(*database_path), error);
    if (error) return {};
    return {data, {asset_area(data), thumbnail_cache_area(data)}};
}

Result<fs::path> resolve_asset_url(const AssetScope& scope, std::string_view url) {
    const std::string prefix = std::string(kAssetUrlPrefix) + "/";
    if (!url.starts_with(prefix)) return Error(std::string(kMalformed));
    // Keeps the prefix's final slash, because each round of the loop below starts by removing one.
    std::string_view rest = url.substr(prefix.size() - 1);
    rest = rest.substr(0, rest.find_first_of("?#"));

    fs::path requested = "/";
    std::size_t segments = 0;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the "/"
        const std::string_view segment = rest.substr(0, rest.find('/'));
        rest.remove_prefix(segment.size());
        // Repeated slashes are skipped: "/a%20b//c" gives "/a b/c" with two segments.
        if (segment.empty()) continue;
        requested /= TRY(decode_segment(segment));
        ++segments;
    }
    if (segments == 0) return Error(std::string(kMalformed));

    std::error_code error;
    // Needs an existing file and follows links, so a link inside a root is judged by where it
    // leads.
    const fs::path canonical = fs::canonical(requested, error);
    if (error) return Error("asset not found", Error(error.message()));
    const fs::path canonical_data = fs::canonical(scope.data_directory, error);
    const bool admitted = !error && std::any_of(scope.roots.begin(), scope.roots.end(), [&](const fs::path& root) {
        const auto resolved = canonical_root(canonical_data, scope.data_directory, root);
        return resolved && is_within(canonical, *resolved);
    });
    if (!admitted) return Error(std::string(kOutside));
    // Directories inside a root get this far and are refused here.
    if (!fs::is_regular_file(canonical, error)) return Error("asset is not a file");
    return canonical;
}

}  // namespace marlinde::desktop_shell
