#include "desktop_commands/dispatch/command_table.hpp"

#include <array>

#include "desktop_commands/commands.hpp"

namespace marlinde::desktop {
namespace {

constexpr bool kShort = false;
constexpr bool kLong = true;

constexpr std::array kTable{
    CommandRow{"list_items", ::list_items, kShort},
    CommandRow{"search_items", ::search_items, kLong},
    CommandRow{"get_next_item", ::get_next_item, kShort},
    CommandRow{"reorder_items", ::reorder_items, kShort},
    CommandRow{"delete_item", ::delete_item, kShort},
    CommandRow{"restore_item", ::restore_item, kShort},
    CommandRow{"update_item_body", ::update_item_body, kShort},
    CommandRow{"update_item_space", ::update_item_space, kShort},
    CommandRow{"set_item_starred", ::set_item_starred, kShort},
    CommandRow{"capture_item", ::capture_item, kShort},
    CommandRow{"capture_item_with_assets", ::capture_item_with_assets, kLong},
    CommandRow{"list_spaces", ::list_spaces, kShort},
    CommandRow{"create_space", ::create_space, kShort},
    CommandRow{"rename_space", ::rename_space, kShort},
    CommandRow{"archive_space", ::archive_space, kShort},
    CommandRow{"restore_space", ::restore_space, kShort},
    CommandRow{"update_space_type", ::update_space_type, kShort},
    CommandRow{"list_space_types", ::list_space_types, kShort},
    CommandRow{"create_space_type", ::create_space_type, kShort},
    CommandRow{"rename_space_type", ::rename_space_type, kShort},
    CommandRow{"archive_space_type", ::archive_space_type, kShort},
    CommandRow{"restore_space_type", ::restore_space_type, kShort},
    CommandRow{"get_capture_preferences", ::get_capture_preferences, kShort},
    CommandRow{"set_capture_preferences", ::set_capture_preferences, kShort},
    CommandRow{"prepare_capture_asset", ::prepare_capture_asset, kLong},
    CommandRow{"prepare_capture_asset_from_paste", ::prepare_capture_asset_from_paste, kShort},
    CommandRow{"prepare_capture_asset_from_file", ::prepare_capture_asset_from_file, kLong},
    CommandRow{"prepare_capture_asset_from_file_bytes", ::prepare_capture_asset_from_file_bytes, kLong},
    CommandRow{"choose_attachment_paths", ::choose_attachment_paths, kLong},
    CommandRow{"attach_assets_to_item", ::attach_assets_to_item, kLong},
    CommandRow{"detach_item_asset", ::detach_item_asset, kLong},
    CommandRow{"resolve_item_asset_path", ::resolve_item_asset_path, kShort},
    CommandRow{"resolve_item_asset_thumbnail_path", ::resolve_item_asset_thumbnail_path, kLong},
    CommandRow{"open_item_asset", ::open_item_asset, kLong},
    CommandRow{"sync_status", ::sync_status, kShort},
    CommandRow{"sync_enable", ::sync_enable, kShort},
    CommandRow{"sync_run_once", ::sync_run_once, kShort},
    CommandRow{"sync_pause", ::sync_pause, kShort},
    CommandRow{"sync_resume", ::sync_resume, kShort},
    CommandRow{"sync_sign_out", ::sync_sign_out, kShort},
    CommandRow{"sync_begin_browser_auth", ::sync_begin_browser_auth, kShort},
    CommandRow{"sync_complete_browser_auth", ::sync_complete_browser_auth, kShort},
    CommandRow{"export_backup", ::export_backup, kLong},
    CommandRow{"inspect_backup", ::inspect_backup, kLong},
    CommandRow{"import_backup", ::import_backup, kLong},
    CommandRow{"choose_backup_export_path", ::choose_backup_export_path, kLong},
    CommandRow{"choose_backup_import_path", ::choose_backup_import_path, kLong},
    CommandRow{"get_app_version", ::get_app_version, kShort},
    CommandRow{"check_for_update", ::check_for_update, kLong},
    CommandRow{"install_update", ::install_update, kLong},
    CommandRow{"open_update_download", ::open_update_download, kShort},
    CommandRow{"submit_feedback", ::submit_feedback, kLong},
    CommandRow{"get_quick_capture_shortcut_status", ::get_quick_capture_shortcut_status, kShort},
    CommandRow{"configure_quick_capture_shortcut", ::configure_quick_capture_shortcut, kLong},
    CommandRow{"show_quick_capture", ::show_quick_capture, kShort},
    CommandRow{"hide_quick_capture", ::hide_quick_capture, kShort},
    CommandRow{"set_quick_capture_expanded", ::set_quick_capture_expanded, kShort},
    CommandRow{"record_renderer_log", ::record_renderer_log, kShort},
};
static_assert(kTable.size() == 58);

}  // namespace

std::span<const CommandRow> desktop_command_table() { return kTable; }

const CommandRow* find_desktop_command(std::string_view name) {
    for (const auto& row : kTable)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace marlinde::desktop
