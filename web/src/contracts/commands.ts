// The native side's commands as its command table declares them, in table
// order: each one's argument object, its arguments in reading order and its
// answer. Written by `marlinde-contracts export-command-declarations` (build
// the target web_contract_types); never edited by hand.

export interface CommandSignatures {
    list_items: {
        args: { view: string; spaceId?: string | null };
        params: [view: string, spaceId: string | null];
        result: Array<ConsumableItem>;
    };
    search_items: {
        args: { query: string; spaceId?: string | null; spaceTypeId?: string | null; limit?: number | null };
        params: [query: string, spaceId: string | null, spaceTypeId: string | null, limit: number | null];
        result: Array<ConsumableItem>;
    };
    get_next_item: {
        args: { queueId: string; afterItemId?: string | null; spaceId?: string | null };
        params: [queueId: string, afterItemId: string | null, spaceId: string | null];
        result: ConsumableItem | null;
    };
    reorder_items: {
        args: { queueId: string; spaceId?: string | null; itemIds: Array<string> };
        params: [queueId: string, spaceId: string | null, itemIds: Array<string>];
        result: Array<ConsumableItem>;
    };
    delete_item: {
        args: { itemId: string };
        params: [itemId: string];
        result: ConsumableItem;
    };
    restore_item: {
        args: { itemId: string };
        params: [itemId: string];
        result: ConsumableItem;
    };
    update_item_body: {
        args: { itemId: string; body: string };
        params: [itemId: string, body: string];
        result: ConsumableItem;
    };
    update_item_space: {
        args: { itemId: string; spaceId: string };
        params: [itemId: string, spaceId: string];
        result: ConsumableItem;
    };
    set_item_starred: {
        args: { itemId: string; starred: boolean };
        params: [itemId: string, starred: boolean];
        result: ConsumableItem;
    };
    capture_item: {
        args: { body: string; queueId?: string | null; spaceId?: string | null; source: string };
        params: [body: string, queueId: string | null, spaceId: string | null, source: string];
        result: ConsumableItem;
    };
    capture_item_with_assets: {
        args: { body: string; queueId?: string | null; spaceId?: string | null; source: string; assets: Array<CaptureAssetDraft> };
        params: [body: string, queueId: string | null, spaceId: string | null, source: string, assets: Array<CaptureAssetDraft>];
        result: ConsumableItem;
    };
    list_spaces: {
        args: { includeArchived?: boolean | null };
        params: [includeArchived?: boolean];
        result: Array<Space>;
    };
    create_space: {
        args: { name: string; spaceTypeId?: string | null };
        params: [name: string, spaceTypeId: string | null];
        result: Space;
    };
    rename_space: {
        args: { spaceId: string; name: string };
        params: [spaceId: string, name: string];
        result: Space;
    };
    archive_space: {
        args: { spaceId: string };
        params: [spaceId: string];
        result: Space;
    };
    restore_space: {
        args: { spaceId: string };
        params: [spaceId: string];
        result: Space;
    };
    update_space_type: {
        args: { spaceId: string; spaceTypeId: string };
        params: [spaceId: string, spaceTypeId: string];
        result: Space;
    };
    list_space_types: {
        args: { includeArchived?: boolean | null };
        params: [includeArchived?: boolean];
        result: Array<SpaceType>;
    };
    create_space_type: {
        args: { name: string };
        params: [name: string];
        result: SpaceType;
    };
    rename_space_type: {
        args: { spaceTypeId: string; name: string };
        params: [spaceTypeId: string, name: string];
        result: SpaceType;
    };
    archive_space_type: {
        args: { spaceTypeId: string; replacementSpaceTypeId?: string | null };
        params: [spaceTypeId: string, replacementSpaceTypeId: string | null];
        result: SpaceType;
    };
    restore_space_type: {
        args: { spaceTypeId: string };
        params: [spaceTypeId: string];
        result: SpaceType;
    };
    get_capture_preferences: {
        args: Record<string, never>;
        params: [];
        result: CapturePreferences;
    };
    set_capture_preferences: {
        args: { preferences: CapturePreferences };
        params: [preferences: CapturePreferences];
        result: CapturePreferences;
    };
    prepare_capture_asset: {
        args: { mode: string };
        params: [mode: string];
        result: CaptureAssetDraft;
    };
    prepare_capture_asset_from_paste: {
        args: { bytesBase64: string; mimeType: string; width: number; height: number };
        params: [bytesBase64: string, mimeType: string, width: number, height: number];
        result: CaptureAssetDraft;
    };
    prepare_capture_asset_from_file: {
        args: { path: string };
        params: [path: string];
        result: CaptureAssetDraft;
    };
    prepare_capture_asset_from_file_bytes: {
        args: { bytesBase64: string; filename: string };
        params: [bytesBase64: string, filename: string];
        result: CaptureAssetDraft;
    };
    choose_attachment_paths: {
        args: Record<string, never>;
        params: [];
        result: Array<string> | null;
    };
    attach_assets_to_item: {
        args: { itemId: string; assets: Array<CaptureAssetDraft> };
        params: [itemId: string, assets: Array<CaptureAssetDraft>];
        result: ConsumableItem;
    };
    detach_item_asset: {
        args: { itemId: string; assetId: string };
        params: [itemId: string, assetId: string];
        result: ConsumableItem;
    };
    resolve_item_asset_path: {
        args: { relativePath: string };
        params: [relativePath: string];
        result: string;
    };
    resolve_item_asset_thumbnail_path: {
        args: { assetId: string };
        params: [assetId: string];
        result: string;
    };
    open_item_asset: {
        args: { relativePath: string };
        params: [relativePath: string];
        result: null;
    };
    sync_status: {
        args: Record<string, never>;
        params: [];
        result: SyncStatus;
    };
    sync_enable: {
        args: Record<string, never>;
        params: [];
        result: SyncStatus;
    };
    sync_run_once: {
        args: Record<string, never>;
        params: [];
        result: SyncStatus;
    };
    sync_pause: {
        args: Record<string, never>;
        params: [];
        result: SyncStatus;
    };
    sync_resume: {
        args: Record<string, never>;
        params: [];
        result: SyncStatus;
    };
    sync_sign_out: {
        args: Record<string, never>;
        params: [];
        result: SyncStatus;
    };
    sync_begin_browser_auth: {
        args: Record<string, never>;
        params: [];
        result: SyncStatus;
    };
    sync_complete_browser_auth: {
        args: { authState: string; code: string };
        params: [authState: string, code: string];
        result: SyncStatus;
    };
    export_backup: {
        args: { outputPath: string };
        params: [outputPath: string];
        result: BackupExportResult;
    };
    inspect_backup: {
        args: { inputPath: string };
        params: [inputPath: string];
        result: BackupArchiveSummary;
    };
    import_backup: {
        args: { inputPath: string; confirmReplace: boolean };
        params: [inputPath: string, confirmReplace: boolean];
        result: BackupImportResult;
    };
    choose_backup_export_path: {
        args: Record<string, never>;
        params: [];
        result: string | null;
    };
    choose_backup_import_path: {
        args: Record<string, never>;
        params: [];
        result: string | null;
    };
    get_app_version: {
        args: Record<string, never>;
        params: [];
        result: AppVersionInfo;
    };
    check_for_update: {
        args: Record<string, never>;
        params: [];
        result: AppUpdateCheckResult;
    };
    install_update: {
        args: Record<string, never>;
        params: [];
        result: null;
    };
    open_update_download: {
        args: { version: string; url: string };
        params: [version: string, url: string];
        result: null;
    };
    submit_feedback: {
        args: { request: FeedbackSubmissionRequest };
        params: [request: FeedbackSubmissionRequest];
        result: FeedbackSubmissionResult;
    };
    get_quick_capture_shortcut_status: {
        args: Record<string, never>;
        params: [];
        result: ShortcutStatus;
    };
    configure_quick_capture_shortcut: {
        args: Record<string, never>;
        params: [];
        result: ShortcutStatus;
    };
    show_quick_capture: {
        args: Record<string, never>;
        params: [];
        result: null;
    };
    hide_quick_capture: {
        args: Record<string, never>;
        params: [];
        result: null;
    };
    set_quick_capture_expanded: {
        args: { expanded: boolean };
        params: [expanded: boolean];
        result: null;
    };
    record_renderer_log: {
        args: { level: string; message: string; context?: string | null };
        params: [level: string, message: string, context: string | null];
        result: null;
    };
}

/** A command's JSON argument keys in reading order, and the values sent for those not given. */
export interface CommandArguments {
    keys: readonly string[];
    defaults: Readonly<Record<string, boolean>>;
}

export const COMMAND_ARGUMENTS: Readonly<Record<keyof CommandSignatures, CommandArguments>> = {
    list_items: { keys: ["view", "spaceId"], defaults: {} },
    search_items: { keys: ["query", "spaceId", "spaceTypeId", "limit"], defaults: {} },
    get_next_item: { keys: ["queueId", "afterItemId", "spaceId"], defaults: {} },
    reorder_items: { keys: ["queueId", "spaceId", "itemIds"], defaults: {} },
    delete_item: { keys: ["itemId"], defaults: {} },
    restore_item: { keys: ["itemId"], defaults: {} },
    update_item_body: { keys: ["itemId", "body"], defaults: {} },
    update_item_space: { keys: ["itemId", "spaceId"], defaults: {} },
    set_item_starred: { keys: ["itemId", "starred"], defaults: {} },
    capture_item: { keys: ["body", "queueId", "spaceId", "source"], defaults: {} },
    capture_item_with_assets: { keys: ["body", "queueId", "spaceId", "source", "assets"], defaults: {} },
    list_spaces: { keys: ["includeArchived"], defaults: { includeArchived: false } },
    create_space: { keys: ["name", "spaceTypeId"], defaults: {} },
    rename_space: { keys: ["spaceId", "name"], defaults: {} },
    archive_space: { keys: ["spaceId"], defaults: {} },
    restore_space: { keys: ["spaceId"], defaults: {} },
    update_space_type: { keys: ["spaceId", "spaceTypeId"], defaults: {} },
    list_space_types: { keys: ["includeArchived"], defaults: { includeArchived: false } },
    create_space_type: { keys: ["name"], defaults: {} },
    rename_space_type: { keys: ["spaceTypeId", "name"], defaults: {} },
    archive_space_type: { keys: ["spaceTypeId", "replacementSpaceTypeId"], defaults: {} },
    restore_space_type: { keys: ["spaceTypeId"], defaults: {} },
    get_capture_preferences: { keys: [], defaults: {} },
    set_capture_preferences: { keys: ["preferences"], defaults: {} },
    prepare_capture_asset: { keys: ["mode"], defaults: {} },
    prepare_capture_asset_from_paste: { keys: ["bytesBase64", "mimeType", "width", "height"], defaults: {} },
    prepare_capture_asset_from_file: { keys: ["path"], defaults: {} },
    prepare_capture_asset_from_file_bytes: { keys: ["bytesBase64", "filename"], defaults: {} },
    choose_attachment_paths: { keys: [], defaults: {} },
    attach_assets_to_item: { keys: ["itemId", "assets"], defaults: {} },
    detach_item_asset: { keys: ["itemId", "assetId"], defaults: {} },
    resolve_item_asset_path: { keys: ["relativePath"], defaults: {} },
    resolve_item_asset_thumbnail_path: { keys: ["assetId"], defaults: {} },
    open_item_asset: { keys: ["relativePath"], defaults: {} },
    sync_status: { keys: [], defaults: {} },
    sync_enable: { keys: [], defaults: {} },
    sync_run_once: { keys: [], defaults: {} },
    sync_pause: { keys: [], defaults: {} },
    sync_resume: { keys: [], defaults: {} },
    sync_sign_out: { keys: [], defaults: {} },
    sync_begin_browser_auth: { keys: [], defaults: {} },
    sync_complete_browser_auth: { keys: ["authState", "code"], defaults: {} },
    export_backup: { keys: ["outputPath"], defaults: {} },
    inspect_backup: { keys: ["inputPath"], defaults: {} },
    import_backup: { keys: ["inputPath", "confirmReplace"], defaults: {} },
    choose_backup_export_path: { keys: [], defaults: {} },
    choose_backup_import_path: { keys: [], defaults: {} },
    get_app_version: { keys: [], defaults: {} },
    check_for_update: { keys: [], defaults: {} },
    install_update: { keys: [], defaults: {} },
    open_update_download: { keys: ["version", "url"], defaults: {} },
    submit_feedback: { keys: ["request"], defaults: {} },
    get_quick_capture_shortcut_status: { keys: [], defaults: {} },
    configure_quick_capture_shortcut: { keys: [], defaults: {} },
    show_quick_capture: { keys: [], defaults: {} },
    hide_quick_capture: { keys: [], defaults: {} },
    set_quick_capture_expanded: { keys: ["expanded"], defaults: {} },
    record_renderer_log: { keys: ["level", "message", "context"], defaults: {} },
};
