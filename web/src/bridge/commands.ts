// The typed command layer: one method per native command, named in camelCase
// after it. Each sends one argument object and resolves to the command's JSON
// answer or rejects with its error text. Views use the desktop API instead.

import { NATIVE_UNAVAILABLE, nativeBridge } from "./native";

type Nullable<T> = T | null;

/** Argument object and answer of every native command, by its exact name. */
export interface CommandSignatures {
    list_items: { args: { view: string; spaceId?: Nullable<string> }; result: ConsumableItem[] };
    search_items: {
        args: {
            query: string;
            spaceId?: Nullable<string>;
            spaceTypeId?: Nullable<string>;
            limit?: Nullable<number>;
        };
        result: ConsumableItem[];
    };
    get_next_item: {
        args: { queueId: string; afterItemId?: Nullable<string>; spaceId?: Nullable<string> };
        result: ConsumableItem | null;
    };
    reorder_items: {
        args: { queueId: string; spaceId?: Nullable<string>; itemIds: string[] };
        result: ConsumableItem[];
    };
    delete_item: { args: { itemId: string }; result: ConsumableItem };
    restore_item: { args: { itemId: string }; result: ConsumableItem };
    update_item_body: { args: { itemId: string; body: string }; result: ConsumableItem };
    update_item_space: { args: { itemId: string; spaceId: string }; result: ConsumableItem };
    set_item_starred: { args: { itemId: string; starred: boolean }; result: ConsumableItem };
    capture_item: {
        args: { body: string; queueId?: Nullable<string>; spaceId?: Nullable<string>; source: string };
        result: ConsumableItem;
    };
    capture_item_with_assets: {
        args: {
            body: string;
            queueId?: Nullable<string>;
            spaceId?: Nullable<string>;
            source: string;
            assets: CaptureAssetDraft[];
        };
        result: ConsumableItem;
    };
    list_spaces: { args: { includeArchived?: Nullable<boolean> }; result: Space[] };
    create_space: { args: { name: string; spaceTypeId?: Nullable<string> }; result: Space };
    rename_space: { args: { spaceId: string; name: string }; result: Space };
    archive_space: { args: { spaceId: string }; result: Space };
    restore_space: { args: { spaceId: string }; result: Space };
    update_space_type: { args: { spaceId: string; spaceTypeId: string }; result: Space };
    list_space_types: { args: { includeArchived?: Nullable<boolean> }; result: SpaceType[] };
    create_space_type: { args: { name: string }; result: SpaceType };
    rename_space_type: { args: { spaceTypeId: string; name: string }; result: SpaceType };
    archive_space_type: {
        args: { spaceTypeId: string; replacementSpaceTypeId?: Nullable<string> };
        result: SpaceType;
    };
    restore_space_type: { args: { spaceTypeId: string }; result: SpaceType };
    get_capture_preferences: { args: Record<string, never>; result: CapturePreferences };
    set_capture_preferences: { args: { preferences: CapturePreferences }; result: CapturePreferences };
    prepare_capture_asset: { args: { mode: string }; result: CaptureAssetDraft };
    prepare_capture_asset_from_paste: {
        args: { bytesBase64: string; mimeType: string; width: number; height: number };
        result: CaptureAssetDraft;
    };
    prepare_capture_asset_from_file: { args: { path: string }; result: CaptureAssetDraft };
    prepare_capture_asset_from_file_bytes: {
        args: { bytesBase64: string; filename: string };
        result: CaptureAssetDraft;
    };
    choose_attachment_paths: { args: Record<string, never>; result: string[] | null };
    attach_assets_to_item: { args: { itemId: string; assets: CaptureAssetDraft[] }; result: ConsumableItem };
    detach_item_asset: { args: { itemId: string; assetId: string }; result: ConsumableItem };
    resolve_item_asset_path: { args: { relativePath: string }; result: string };
    resolve_item_asset_thumbnail_path: { args: { assetId: string }; result: string };
    open_item_asset: { args: { relativePath: string }; result: null };
    sync_status: { args: Record<string, never>; result: SyncStatus };
    sync_enable: { args: Record<string, never>; result: SyncStatus };
    sync_run_once: { args: Record<string, never>; result: SyncStatus };
    sync_pause: { args: Record<string, never>; result: SyncStatus };
    sync_resume: { args: Record<string, never>; result: SyncStatus };
    sync_sign_out: { args: Record<string, never>; result: SyncStatus };
    sync_begin_browser_auth: { args: Record<string, never>; result: SyncStatus };
    sync_complete_browser_auth: { args: { authState: string; code: string }; result: SyncStatus };
    export_backup: { args: { outputPath: string }; result: BackupExportResult };
    inspect_backup: { args: { inputPath: string }; result: BackupArchiveSummary };
    import_backup: { args: { inputPath: string; confirmReplace: boolean }; result: BackupImportResult };
    choose_backup_export_path: { args: Record<string, never>; result: string | null };
    choose_backup_import_path: { args: Record<string, never>; result: string | null };
    get_app_version: { args: Record<string, never>; result: AppVersionInfo };
    check_for_update: { args: Record<string, never>; result: AppUpdateCheckResult };
    install_update: { args: Record<string, never>; result: null };
    open_update_download: { args: { version: string; url: string }; result: null };
    submit_feedback: { args: { request: FeedbackSubmissionRequest }; result: FeedbackSubmissionResult };
    get_quick_capture_shortcut_status: { args: Record<string, never>; result: ShortcutStatus };
    configure_quick_capture_shortcut: { args: Record<string, never>; result: ShortcutStatus };
    show_quick_capture: { args: Record<string, never>; result: null };
    hide_quick_capture: { args: Record<string, never>; result: null };
    set_quick_capture_expanded: { args: { expanded: boolean }; result: null };
    record_renderer_log: {
        args: { level: string; message: string; context?: Nullable<string> };
        result: null;
    };
}

export type CommandName = keyof CommandSignatures;
export type CommandArgs<N extends CommandName> = CommandSignatures[N]["args"];
export type CommandResult<N extends CommandName> = CommandSignatures[N]["result"];

/** Every command of the native side, in the order of its command table. */
export const COMMAND_NAMES = [
    "list_items",
    "search_items",
    "get_next_item",
    "reorder_items",
    "delete_item",
    "restore_item",
    "update_item_body",
    "update_item_space",
    "set_item_starred",
    "capture_item",
    "capture_item_with_assets",
    "list_spaces",
    "create_space",
    "rename_space",
    "archive_space",
    "restore_space",
    "update_space_type",
    "list_space_types",
    "create_space_type",
    "rename_space_type",
    "archive_space_type",
    "restore_space_type",
    "get_capture_preferences",
    "set_capture_preferences",
    "prepare_capture_asset",
    "prepare_capture_asset_from_paste",
    "prepare_capture_asset_from_file",
    "prepare_capture_asset_from_file_bytes",
    "choose_attachment_paths",
    "attach_assets_to_item",
    "detach_item_asset",
    "resolve_item_asset_path",
    "resolve_item_asset_thumbnail_path",
    "open_item_asset",
    "sync_status",
    "sync_enable",
    "sync_run_once",
    "sync_pause",
    "sync_resume",
    "sync_sign_out",
    "sync_begin_browser_auth",
    "sync_complete_browser_auth",
    "export_backup",
    "inspect_backup",
    "import_backup",
    "choose_backup_export_path",
    "choose_backup_import_path",
    "get_app_version",
    "check_for_update",
    "install_update",
    "open_update_download",
    "submit_feedback",
    "get_quick_capture_shortcut_status",
    "configure_quick_capture_shortcut",
    "show_quick_capture",
    "hide_quick_capture",
    "set_quick_capture_expanded",
    "record_renderer_log",
] as const satisfies readonly CommandName[];

// Every key of CommandSignatures appears in COMMAND_NAMES (compile-time check).
type MissingNames = Exclude<CommandName, (typeof COMMAND_NAMES)[number]>;
const allNamesListed: [MissingNames] extends [never] ? true : MissingNames = true;
void allNamesListed;

type CamelCase<S extends string> = S extends `${infer Head}_${infer Tail}`
    ? `${Head}${Capitalize<CamelCase<Tail>>}`
    : S;

export type TypedCommands = {
    [N in CommandName as CamelCase<N>]: (args: CommandArgs<N>) => Promise<CommandResult<N>>;
};

export function camelCaseCommandName(name: string): string {
    return name.replace(/_([a-z0-9])/g, (_match, letter: string) => letter.toUpperCase());
}

/** Drops keys whose value is undefined; null stays null. */
export function commandArgumentObject(args: object): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(args)) {
        if (value !== undefined) {
            out[key] = value;
        }
    }
    return out;
}

export async function invokeCommand<N extends CommandName>(name: N, args: CommandArgs<N>): Promise<CommandResult<N>> {
    const native = nativeBridge();
    if (native === null) {
        throw NATIVE_UNAVAILABLE;
    }
    return (await native.invoke(name, commandArgumentObject(args))) as CommandResult<N>;
}

function buildTypedCommands(): TypedCommands {
    const entries = COMMAND_NAMES.map((name) => [
        camelCaseCommandName(name),
        (args: object | undefined) => invokeCommand(name, (args ?? {}) as never),
    ]);
    return Object.freeze(Object.fromEntries(entries)) as TypedCommands;
}

export const commands: TypedCommands = buildTypedCommands();
