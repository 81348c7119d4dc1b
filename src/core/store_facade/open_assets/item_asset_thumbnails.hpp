#pragma once
#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "core/store.hpp"

namespace marlinde {

// The absolute path of an image asset's cached thumbnail, generated from the
// verified asset file when no usable cache file exists. A generation is
// followed by the thumbnail cache clean-up, whose failure is only logged.
Result<std::filesystem::path> resolve_item_asset_thumbnail(LocalStore& store, std::string_view asset_id);

}  // namespace marlinde
