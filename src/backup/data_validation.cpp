/*
 * Checks a backup's data document from the outside in: schema version, space types, spaces, then
 * items with their attachments. Each stage fills a set of identifiers that the next one resolves
 * its references against, so the stages cannot be reordered. The first broken rule returns at
 * once, and its position in the code decides which message the user sees when several are broken.
 * Attachment records can also be checked one at a time through validate_backup_asset_record.
 */
#include "backup/data_validation.hpp"

#include <fmt/format.h>

#include <string>
#include <unordered_set>

#include "backup/entry_path.hpp"
#include "core/assets/mime.hpp"
#include "core/unicode.hpp"

namespace marlinde::backup {
namespace {

constexpr std::string_view kGeneralSpaceId = "space_general";
constexpr std::string_view kAssetsPrefix = "assets/items/";

// Accepts one path component only. The backslash is refused along with the slash because it
// separates folders on Windows.
bool is_plain_file_name(std::string_view name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
    if (name == "." || name == "..") return false;
    if (starts_with_drive_designator(name)) return false;
    return true;
}

Result<void> validate_image(const ConsumableItem& item, const ItemAsset& asset) {
    // Dimensions are required of images only; validate_file does not look at them.
    if (asset.width < 1 || asset.height < 1)
        return Error(fmt::format("backup asset {} has invalid dimensions", asset.id));
    auto extension = image_file_extension(asset.mime_type);
    if (!extension)
        return Error(fmt::format("backup asset {} has unsupported mime type {}", asset.id, asset.mime_type));
    // Compares case and all: for an extension of "png", "shot.png" passes and "photo.PNG" does
    // not.
    if (!asset.filename.ends_with("." + std::string(*extension)))
        return Error(fmt::format("backup asset {} filename does not match mime type", asset.id));
    // An image's path is fully determined: item "item_1" with "shot.png" must give
    // "assets/items/item_1/shot.png".
    if (asset.relative_path != std::string(kAssetsPrefix) + item.id + "/" + asset.filename)
        return Error(fmt::format("backup asset {} has invalid relative path", asset.id));
    return ok();
}

Result<void> validate_file(const ConsumableItem& item, const ItemAsset& asset) {
    // Only the trimmed name is judged, so " report.pdf " passes; the record itself is left as it
    // is.
    if (!is_plain_file_name(trim_white_space(asset.filename)))
        return Error(fmt::format("backup asset {} has an invalid filename", asset.id));
    std::string prefix = std::string(kAssetsPrefix) + item.id + "/";
    std::string_view path = asset.relative_path;
    bool valid = path.starts_with(prefix);
    if (valid) {
        std::string_view rest = path.substr(prefix.size());
        // A file is stored under its asset id, with any extension or none. The stem ends at the
        // first dot: for id "a", both "a" and "a.tar.gz" pass while "a-copy.pdf" does not. Without
        // a dot, find returns npos and the whole rest is compared.
        valid = rest.find('/') == std::string_view::npos && rest.substr(0, rest.find('.')) == asset.id;
    }
    if (!valid) return Error(fmt::format("backup asset {} has invalid relative path", asset.id));
    return ok();
}

}  // namespace

const std::unordered_set<std::string_view>& system_space_type_ids() {
    // Built on first use and kept for the life of the program, so callers may hold the reference
    // and the views.
    static const std::unordered_set<std::string_view> ids{
        "space_type_engineering", "space_type_course",   "space_type_travel", "space_type_client",
        "space_type_writing",     "space_type_personal", "space_type_other",
    };
    return ids;
}

Result<void> validate_backup_asset_record(const ConsumableItem& item, const ItemAsset& asset) {
    // Tested first because the later path rules use item.id and would otherwise report a misplaced
    // record as a wrong path.
    if (asset.item_id != item.id)
        return Error(
            fmt::format("backup asset {} references item {} but is attached to {}", asset.id, asset.item_id, item.id));
    // Both ends are inclusive: 1 byte and 26,214,400 bytes pass.
    if (asset.size_bytes < 1 || asset.size_bytes > kMaxBackupAssetBytes)
        return Error(fmt::format("backup asset {} has invalid size", asset.id));
    if (asset.kind == "image")
        TRY(validate_image(item, asset));
    else if (asset.kind == "file")
        TRY(validate_file(item, asset));
    else
        return Error(fmt::format("backup asset {} has unsupported kind {}", asset.id, asset.kind));
    // The rules above compare text with item.id and the file name, which may themselves contain
    // parts such as "..", so the finished path is checked too.
    return check_backup_entry_path(asset.relative_path);
}

Result<void> validate_backup_data(const BackupArchiveData& data) {
    if (data.schema_version == 0) return Error("backup json schema version is invalid");
    if (data.schema_version > kBackupSchemaVersion)
        return Error(
            fmt::format("backup json schema version {} requires a newer Marlinde client", data.schema_version));

    // A copy, to which the listed types are added. The sets in this function hold views into data,
    // which must not change while they are in use.
    std::unordered_set<std::string_view> known_types = system_space_type_ids();
    // Kept apart from known_types so that a backup may list a system type itself without that
    // counting as a duplicate.
    std::unordered_set<std::string_view> listed_types;
    for (const auto& type : data.space_types) {
        if (!listed_types.insert(type.id).second)
            return Error(fmt::format("backup contains duplicate space type id: {}", type.id));
        known_types.insert(type.id);
        if (trim_white_space(type.id).empty() || trim_white_space(type.name).empty())
            return Error("backup contains invalid space type metadata");
        if (type.status == SpaceStatus::Archived && !type.archived_at)
            return Error(fmt::format("backup archived space type {} is missing archivedAt", type.id));
    }

    std::unordered_set<std::string_view> spaces;
    int general_spaces = 0;
    for (const auto& space : data.spaces) {
        if (!spaces.insert(space.id).second)
            return Error(fmt::format("backup contains duplicate space id: {}", space.id));
        if (!known_types.contains(space.space_type_id))
            return Error(
                fmt::format("backup space {} references missing space type {}", space.id, space.space_type_id));
        if (space.id == kGeneralSpaceId) {
            if (!space.is_system || space.name != "General") return Error("backup General space has invalid metadata");
            ++general_spaces;
            if (space.status == SpaceStatus::Archived) return Error("backup General space must be active");
        }
    }
    // A second General space has already failed as a duplicate id, so what this catches is a count
    // of zero.
    if (general_spaces != 1) return Error("backup must contain exactly one General space");

    // Declared outside the loop, so asset ids and paths must be unique across the whole backup and
    // not just within one item.
    std::unordered_set<std::string_view> items, asset_ids, asset_paths;
    for (const auto& item : data.items) {
        if (!items.insert(item.id).second) return Error(fmt::format("backup contains duplicate item id: {}", item.id));
        // Only the existence of the space matters; an item may belong to an archived one.
        if (!spaces.contains(item.space_id))
            return Error(fmt::format("backup item {} references missing space {}", item.id, item.space_id));
        if (item.body_format != "plain" && item.body_format != "markdown")
            return Error(fmt::format("backup item {} has invalid body format", item.id));
        if (item.status == ItemStatus::Deleted && !item.deleted_at)
            return Error(fmt::format("backup deleted item {} is missing deletedAt", item.id));
        for (const auto& asset : item.assets) {
            if (!asset_ids.insert(asset.id).second)
                return Error(fmt::format("backup contains duplicate asset id: {}", asset.id));
            // Only a path that passed the rule names one file by its text
            // alone ("a/./b" is "a/b"), so the comparison comes after it.
            TRY(check_backup_entry_path(asset.relative_path));
            if (!asset_paths.insert(asset.relative_path).second)
                return Error(
                    fmt::format("backup contains duplicate asset path: {}", shown_entry_name(asset.relative_path)));
            TRY(validate_backup_asset_record(item, asset));
        }
    }
    return ok();
}

}  // namespace marlinde::backup
