// The desktop API: the only road by which views reach native commands. Each
// method builds its argument object and runs the command under the command
// failure wrapper, named after the method. A command's method is named after
// it and takes its JSON arguments positionally, in reading order; the few
// below that take other arguments or another name are written out.

import { assetUrlOfPath } from "./assetUrl";
import { readClipboardImageAsPng, type PngEncoder } from "./clipboardImage";
import {
    camelCaseCommandName,
    COMMAND_NAMES,
    commands as typedCommands,
    positionalArgumentObject,
    type CamelCase,
    type CommandName,
    type CommandParams,
    type CommandResult,
    type TypedCommands,
} from "./commands";
import { withCommandFailureLog } from "./failureWrappers";
import { nativeBridge, NATIVE_UNAVAILABLE, type ClipboardImage } from "./native";
import type { RendererLog } from "./rendererLog";

export interface SearchItemsRequest {
    query: string;
    spaceId: string | null;
    spaceTypeId: string | null;
    limit: number | null;
}

export interface DesktopApiHost {
    commands: TypedCommands;
    log: RendererLog;
    readClipboardImage: () => Promise<ClipboardImage>;
    assetUrlPrefix: () => string;
    encodePng?: PngEncoder;
}

// The commands views reach by other roads (the window API, the native log
// sink) or never (the browser sign-in completes on the native side), and those
// whose methods below take a record or an attachment, or have another name.
const NOT_POSITIONAL = [
    "show_quick_capture",
    "hide_quick_capture",
    "set_quick_capture_expanded",
    "record_renderer_log",
    "sync_complete_browser_auth",
    "search_items",
    "choose_attachment_paths",
    "resolve_item_asset_path",
    "resolve_item_asset_thumbnail_path",
    "open_item_asset",
] as const satisfies readonly CommandName[];

type PositionalCommand = Exclude<CommandName, (typeof NOT_POSITIONAL)[number]>;

type PositionalMethods = {
    [N in PositionalCommand as CamelCase<N>]: (...args: CommandParams<N>) => Promise<CommandResult<N>>;
};

function isPositional(name: CommandName): name is PositionalCommand {
    return !(NOT_POSITIONAL as readonly CommandName[]).includes(name);
}

export function createDesktopApi(host: DesktopApiHost) {
    const { commands, log } = host;
    const wrap = <T>(operation: string, call: () => Promise<T>) => withCommandFailureLog(log, operation, call);
    const invoke = commands as unknown as Record<string, (args: object) => Promise<unknown>>;
    const positional = Object.fromEntries(
        COMMAND_NAMES.filter(isPositional).map((name) => {
            const method = camelCaseCommandName(name);
            const run = (...values: unknown[]) =>
                wrap(method, () => invoke[method]!(positionalArgumentObject(name, values)));
            return [method, run];
        }),
    ) as PositionalMethods;

    return {
        ...positional,
        searchItems: (request: SearchItemsRequest) => wrap("searchItems", () => commands.searchItems({ ...request })),
        // The clipboard read is not a command: its failures reach the caller
        // unlogged; only the paste command runs under the wrapper.
        prepareCaptureAssetFromClipboardImage: async (): Promise<CaptureAssetDraft | null> => {
            const png = await readClipboardImageAsPng(host.readClipboardImage, host.encodePng);
            if (png === null) {
                return null;
            }
            return wrap("prepareCaptureAssetFromPaste", () => commands.prepareCaptureAssetFromPaste({ ...png }));
        },
        chooseCaptureFiles: () => wrap("chooseCaptureFiles", () => commands.chooseAttachmentPaths({})),
        itemAssetUrl: async (asset: ItemAsset) => {
            const path = await wrap("resolveItemAssetPath", () =>
                commands.resolveItemAssetPath({ relativePath: asset.relativePath }),
            );
            return assetUrlOfPath(host.assetUrlPrefix(), path);
        },
        itemAssetThumbnailUrl: async (asset: ItemAsset) => {
            const path = await wrap("resolveItemAssetThumbnailPath", () =>
                commands.resolveItemAssetThumbnailPath({ assetId: asset.id }),
            );
            return assetUrlOfPath(host.assetUrlPrefix(), path);
        },
        openItemAsset: (asset: ItemAsset) =>
            wrap("openItemAsset", () => commands.openItemAsset({ relativePath: asset.relativePath })),
    };
}

export type DesktopApi = ReturnType<typeof createDesktopApi>;

export function pageDesktopApiHost(log: RendererLog): DesktopApiHost {
    return {
        commands: typedCommands,
        log,
        readClipboardImage: () => {
            const native = nativeBridge();
            return native === null ? Promise.reject(NATIVE_UNAVAILABLE) : native.readClipboardImage();
        },
        assetUrlPrefix: () => nativeBridge()?.assetUrlPrefix ?? "",
    };
}
