/*
 * Turns one macro list into a compile-time array of command descriptions, and leaves the list
 * available for other expansions of the same rows. Each row's input expressions build typed
 * descriptors, which declare_command flattens into plain CommandInput slots, so the C++ types
 * survive only in the row text. Row order fixes each entry's index, and the dispatcher's table
 * relies on that index to match it with a run function. A row's choices also settle where it runs:
 * kLong goes to the blocking pool, kShort with kAppState to the store worker, kShort without it
 * inside the dispatching call.
 */
#pragma once
// The web UI's 58 commands, each named once, in table order. A row names the
// command's function (a global function of that name marked
// [[webshell::command]]), where it runs, what it answers and its inputs in
// reading order. The function declarations (commands.hpp), the dispatcher's
// table and the page's command declarations (marlinde-contracts
// export-command-declarations) are all expanded from this list.
//
// MARLINDE_DESKTOP_COMMANDS(ROW) expands ROW(function, runs, answer, inputs...)
// for each command; the arguments are expressions of command_declarations.hpp
// in namespace marlinde::desktop_commands.
#include <array>

#include "core/records/capture.hpp"
#include "desktop_commands/dispatch/command_declarations.hpp"
#include "desktop_services/feedback/feedback_records.hpp"

// clang-format off
#define MARLINDE_DESKTOP_COMMANDS(ROW)                                                                               \
    /* Items */                                                                                                      \
    ROW(list_items, kShort, answers_list("ConsumableItem"), text("view"), text_or_null("spaceId"), kAppState)        \
    ROW(search_items, kLong, answers_list("ConsumableItem"), text("query"), text_or_null("spaceId"),                 \
        text_or_null("spaceTypeId"), count_or_null("limit"), kAppState)                                              \
    ROW(get_next_item, kShort, answers_or_null("ConsumableItem"), text("queueId"), text_or_null("afterItemId"),      \
        text_or_null("spaceId"), kAppState)                                                                          \
    ROW(reorder_items, kShort, answers_list("ConsumableItem"), text("queueId"), text_or_null("spaceId"),             \
        texts("itemIds"), kAppState)                                                                                 \
    ROW(delete_item, kShort, answers("ConsumableItem"), text("itemId"), kAppState)                                   \
    ROW(restore_item, kShort, answers("ConsumableItem"), text("itemId"), kAppState)                                  \
    ROW(update_item_body, kShort, answers("ConsumableItem"), text("itemId"), text("body"), kAppState)                \
    ROW(update_item_space, kShort, answers("ConsumableItem"), text("itemId"), text("spaceId"), kAppState)            \
    ROW(set_item_starred, kShort, answers("ConsumableItem"), text("itemId"), boolean("starred"), kAppState)          \
    ROW(capture_item, kShort, answers("ConsumableItem"), text("body"), text_or_null("queueId"),                      \
        text_or_null("spaceId"), text("source"), kAppState)                                                          \
    ROW(capture_item_with_assets, kLong, answers("ConsumableItem"), text("body"), text_or_null("queueId"),           \
        text_or_null("spaceId"), text("source"), record_list<CaptureAssetDraftInput>("assets", "CaptureAssetDraft"), \
        kAppState)                                                                                                   \
    /* Spaces, space types and capture preferences */                                                               \
    ROW(list_spaces, kShort, answers_list("Space"), boolean_or_false("includeArchived"), kAppState)                  \
    ROW(create_space, kShort, answers("Space"), text("name"), text_or_null("spaceTypeId"), kAppState)                \
    ROW(rename_space, kShort, answers("Space"), text("spaceId"), text("name"), kAppState)                            \
    ROW(archive_space, kShort, answers("Space"), text("spaceId"), kAppState)                                         \
    ROW(restore_space, kShort, answers("Space"), text("spaceId"), kAppState)                                         \
    ROW(update_space_type, kShort, answers("Space"), text("spaceId"), text("spaceTypeId"), kAppState)                \
    ROW(list_space_types, kShort, answers_list("SpaceType"), boolean_or_false("includeArchived"), kAppState)         \
    ROW(create_space_type, kShort, answers("SpaceType"), text("name"), kAppState)                                    \
    ROW(rename_space_type, kShort, answers("SpaceType"), text("spaceTypeId"), text("name"), kAppState)               \
    ROW(archive_space_type, kShort, answers("SpaceType"), text("spaceTypeId"),                                       \
        text_or_null("replacementSpaceTypeId"), kAppState)                                                           \
    ROW(restore_space_type, kShort, answers("SpaceType"), text("spaceTypeId"), kAppState)                            \
    ROW(get_capture_preferences, kShort, answers("CapturePreferences"), kAppState)                                   \
    ROW(set_capture_preferences, kShort, answers("CapturePreferences"),                                              \
        record<CapturePreferences>("preferences", "CapturePreferences"), kAppState)                                  \
    /* Capture drafts and attachments */                                                                             \
    ROW(prepare_capture_asset, kLong, answers("CaptureAssetDraft"), text("mode"))                                    \
    ROW(prepare_capture_asset_from_paste, kShort, answers("CaptureAssetDraft"), text("bytesBase64"),                 \
        text("mimeType"), integer("width"), integer("height"))                                                       \
    ROW(prepare_capture_asset_from_file, kLong, answers("CaptureAssetDraft"), text("path"))                          \
    ROW(prepare_capture_asset_from_file_bytes, kLong, answers("CaptureAssetDraft"), text("bytesBase64"),             \
        text("filename"))                                                                                            \
    ROW(choose_attachment_paths, kLong, answers_texts_or_null())                                                     \
    ROW(attach_assets_to_item, kLong, answers("ConsumableItem"), text("itemId"),                                     \
        record_list<CaptureAssetDraftInput>("assets", "CaptureAssetDraft"), kAppState)                               \
    ROW(detach_item_asset, kLong, answers("ConsumableItem"), text("itemId"), text("assetId"), kAppState)             \
    ROW(resolve_item_asset_path, kShort, answers_text(), text("relativePath"), kAppState)                            \
    ROW(resolve_item_asset_thumbnail_path, kLong, answers_text(), text("assetId"), kAppState)                        \
    ROW(open_item_asset, kLong, answers_null(), text("relativePath"), kAppState)                                     \
    /* Cloud Sync and browser sign-in */                                                                             \
    ROW(sync_status, kShort, answers("SyncStatus"), kAppState)                                                       \
    ROW(sync_enable, kShort, answers("SyncStatus"), kAppState)                                                       \
    ROW(sync_run_once, kShort, answers("SyncStatus"), kAppState)                                                     \
    ROW(sync_pause, kShort, answers("SyncStatus"), kAppState)                                                        \
    ROW(sync_resume, kShort, answers("SyncStatus"), kAppState)                                                       \
    ROW(sync_sign_out, kShort, answers("SyncStatus"), kAppState)                                                     \
    ROW(sync_begin_browser_auth, kShort, answers("SyncStatus"), kAppState)                                           \
    ROW(sync_complete_browser_auth, kShort, answers("SyncStatus"), text("authState"), text("code"), kAppState)       \
    /* Backups */                                                                                                    \
    ROW(export_backup, kLong, answers("BackupExportResult"), text("outputPath"), kAppState)                          \
    ROW(inspect_backup, kLong, answers("BackupArchiveSummary"), text("inputPath"))                                   \
    ROW(import_backup, kLong, answers("BackupImportResult"), text("inputPath"), boolean("confirmReplace"),           \
        kAppState)                                                                                                   \
    ROW(choose_backup_export_path, kLong, answers_text_or_null())                                                    \
    ROW(choose_backup_import_path, kLong, answers_text_or_null())                                                    \
    /* Version, updates and feedback */                                                                              \
    ROW(get_app_version, kShort, answers("AppVersionInfo"))                                                          \
    ROW(check_for_update, kLong, answers("AppUpdateCheckResult"), kPendingUpdate)                                    \
    ROW(install_update, kLong, answers_null(), kPendingUpdate)                                                       \
    ROW(open_update_download, kShort, answers_null(), text("version"), text("url"))                                  \
    ROW(submit_feedback, kLong, answers("FeedbackSubmissionResult"),                                                 \
        record<feedback::FeedbackSubmissionRequest>("request", "FeedbackSubmissionRequest"))                         \
    /* Windows, shortcut and the renderer log */                                                                     \
    ROW(get_quick_capture_shortcut_status, kShort, answers("ShortcutStatus"), kShortcutState)                        \
    ROW(configure_quick_capture_shortcut, kLong, answers("ShortcutStatus"), kShortcutState)                          \
    ROW(show_quick_capture, kShort, answers_null())                                                                  \
    ROW(hide_quick_capture, kShort, answers_null())                                                                  \
    ROW(set_quick_capture_expanded, kShort, answers_null(), boolean("expanded"))                                     \
    ROW(record_renderer_log, kShort, answers_null(), text("level"), text("message"), text_or_null("context"))
// clang-format on

namespace marlinde::desktop_commands {

// The function's name is stringized, so one spelling is both the C++ identifier and the exact
// command name a call must carry; renaming the function renames the command for the page too. The
// inputs travel in __VA_ARGS__, and their order becomes the order of reading and of the function's
// parameters. A row without inputs, such as get_app_version, leaves it empty: input_list() then
// holds a zero-length array and input_count stays 0. The comma at the end separates neighbouring
// rows, and the one after the last row is legal in a braced list.
#define MARLINDE_COMMAND_DECLARATION(function, runs, answer, ...) \
    declare_command(#function, runs, answer, input_list(__VA_ARGS__)),
// The element type and the count are deduced from the rows, so no size is written here. For
// example, list_items becomes an entry with runs Short, a Contract answer "ConsumableItem" with
// list true, and input_count 3: slot 0 is key "view" of kind Text, slot 1 is "spaceId" of kind
// TextOrNull, slot 2 is the managed key "state". Slots 3 to 5 keep their defaults, which look like
// a Text input with an empty key, so read them through inputs(), which stops at input_count.
// capture_item_with_assets fills all six slots; a seventh input would fail the static_assert in
// declare_command.
inline constexpr std::array kDesktopCommands{MARLINDE_DESKTOP_COMMANDS(MARLINDE_COMMAND_DECLARATION)};
#undef MARLINDE_COMMAND_DECLARATION

// Adding or removing a row stops the build until this number is changed with it, so the set of
// commands can't grow or shrink unnoticed. The check counts rows and does not compare names;
// keeping names unique is up to the list, since find_desktop_command returns the first row that
// matches. A new command therefore needs its row, the new number here and a global function of the
// same name that takes the invocation and then the row's inputs in order.
static_assert(kDesktopCommands.size() == 58);

}  // namespace marlinde::desktop_commands
