#pragma once
// Which local files the page may load through asset URLs: only the
// attachment files and the thumbnail cache beside the profile's database.
// A request is decoded segment by segment, refused when a segment is "." or
// "..", holds an encoded separator or NUL, or is badly encoded, and then
// canonicalised (symbolic links resolved) before it is checked against the
// canonical scope roots; directories are refused. A scope folder reached
// through a symbolic link (its own, or one of a folder between it and the
// data directory) serves nothing.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace marlinde::desktop_shell {

struct AssetScope {
    std::filesystem::path data_directory;      // absolute
    std::vector<std::filesystem::path> roots;  // absolute, below data_directory; they may not exist yet
};

// The asset area and the thumbnail cache of the data directory of
// `database_path`; no roots for a store without a database file.
AssetScope asset_scope_for_database(const std::optional<std::filesystem::path>& database_path);

// The file an asset URL ("marlinde-asset://localhost/<segments>", query and
// fragment ignored) stands for, when the scope admits it.
Result<std::filesystem::path> resolve_asset_url(const AssetScope& scope, std::string_view url);

}  // namespace marlinde::desktop_shell
