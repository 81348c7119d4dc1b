#pragma once
// The web UI's commands: one free function each, at global scope, named as
// the web UI calls it. Each reads its own arguments from the invocation,
// forwards into the command layer and answers the invocation exactly once.
// The definitions carry the [[webshell::command]] marker.
#include "desktop_commands/dispatch/invocation.hpp"

using marlinde::desktop::CommandInvocation;

// Items
void list_items(CommandInvocation& invocation);
void get_next_item(CommandInvocation& invocation);
void reorder_items(CommandInvocation& invocation);
void delete_item(CommandInvocation& invocation);
void restore_item(CommandInvocation& invocation);
void update_item_body(CommandInvocation& invocation);
void update_item_space(CommandInvocation& invocation);
void set_item_starred(CommandInvocation& invocation);
void capture_item(CommandInvocation& invocation);
void search_items(CommandInvocation& invocation);

// Spaces, space types and capture preferences
void list_spaces(CommandInvocation& invocation);
void create_space(CommandInvocation& invocation);
void rename_space(CommandInvocation& invocation);
void archive_space(CommandInvocation& invocation);
void restore_space(CommandInvocation& invocation);
void update_space_type(CommandInvocation& invocation);
void list_space_types(CommandInvocation& invocation);
void create_space_type(CommandInvocation& invocation);
void rename_space_type(CommandInvocation& invocation);
void archive_space_type(CommandInvocation& invocation);
void restore_space_type(CommandInvocation& invocation);
void get_capture_preferences(CommandInvocation& invocation);
void set_capture_preferences(CommandInvocation& invocation);

// Capture drafts and attachments
void prepare_capture_asset(CommandInvocation& invocation);
void prepare_capture_asset_from_paste(CommandInvocation& invocation);
void prepare_capture_asset_from_file(CommandInvocation& invocation);
void prepare_capture_asset_from_file_bytes(CommandInvocation& invocation);
void choose_attachment_paths(CommandInvocation& invocation);
void capture_item_with_assets(CommandInvocation& invocation);
void attach_assets_to_item(CommandInvocation& invocation);
void detach_item_asset(CommandInvocation& invocation);
void resolve_item_asset_path(CommandInvocation& invocation);
void resolve_item_asset_thumbnail_path(CommandInvocation& invocation);
void open_item_asset(CommandInvocation& invocation);

// Cloud Sync and browser sign-in
void sync_status(CommandInvocation& invocation);
void sync_enable(CommandInvocation& invocation);
void sync_run_once(CommandInvocation& invocation);
void sync_pause(CommandInvocation& invocation);
void sync_resume(CommandInvocation& invocation);
void sync_sign_out(CommandInvocation& invocation);
void sync_begin_browser_auth(CommandInvocation& invocation);
void sync_complete_browser_auth(CommandInvocation& invocation);

// Backups
void export_backup(CommandInvocation& invocation);
void inspect_backup(CommandInvocation& invocation);
void import_backup(CommandInvocation& invocation);
void choose_backup_export_path(CommandInvocation& invocation);
void choose_backup_import_path(CommandInvocation& invocation);

// Version, updates and feedback
void get_app_version(CommandInvocation& invocation);
void check_for_update(CommandInvocation& invocation);
void install_update(CommandInvocation& invocation);
void open_update_download(CommandInvocation& invocation);
void submit_feedback(CommandInvocation& invocation);

// Windows, shortcut and the renderer log
void get_quick_capture_shortcut_status(CommandInvocation& invocation);
void configure_quick_capture_shortcut(CommandInvocation& invocation);
void show_quick_capture(CommandInvocation& invocation);
void hide_quick_capture(CommandInvocation& invocation);
void set_quick_capture_expanded(CommandInvocation& invocation);
void record_renderer_log(CommandInvocation& invocation);
