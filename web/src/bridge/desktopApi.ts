// The desktop API: the only road by which views reach native commands. Each
// method builds its argument object and runs the command under the command
// failure wrapper, named after the method.

import { assetUrlOfPath } from "./assetUrl";
import { readClipboardImageAsPng, type PngEncoder } from "./clipboardImage";
import { commands as typedCommands, type TypedCommands } from "./commands";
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

export function createDesktopApi(host: DesktopApiHost) {
    const { commands, log } = host;
    const wrap = <T>(operation: string, call: () => Promise<T>) => withCommandFailureLog(log, operation, call);

    return {
        listItems: (view: string, spaceId: string | null) =>
            wrap("listItems", () => commands.listItems({ view, spaceId })),
        searchItems: (request: SearchItemsRequest) => wrap("searchItems", () => commands.searchItems({ ...request })),
        getNextItem: (queueId: string, afterItemId: string | null, spaceId: string | null) =>
            wrap("getNextItem", () => commands.getNextItem({ queueId, afterItemId, spaceId })),
        reorderItems: (queueId: string, spaceId: string | null, itemIds: string[]) =>
            wrap("reorderItems", () => commands.reorderItems({ queueId, spaceId, itemIds })),
        deleteItem: (itemId: string) => wrap("deleteItem", () => commands.deleteItem({ itemId })),
        restoreItem: (itemId: string) => wrap("restoreItem", () => commands.restoreItem({ itemId })),
        updateItemBody: (itemId: string, body: string) =>
            wrap("updateItemBody", () => commands.updateItemBody({ itemId, body })),
        updateItemSpace: (itemId: string, spaceId: string) =>
            wrap("updateItemSpace", () => commands.updateItemSpace({ itemId, spaceId })),
        setItemStarred: (itemId: string, starred: boolean) =>
            wrap("setItemStarred", () => commands.setItemStarred({ itemId, starred })),
        captureItem: (body: string, queueId: string | null, spaceId: string | null, source: string) =>
            wrap("captureItem", () => commands.captureItem({ body, queueId, spaceId, source })),
        captureItemWithAssets: (
            body: string,
            queueId: string | null,
            spaceId: string | null,
            source: string,
            assets: CaptureAssetDraft[],
        ) =>
            wrap("captureItemWithAssets", () =>
                commands.captureItemWithAssets({ body, queueId, spaceId, source, assets }),
            ),
        prepareCaptureAsset: (mode: string) =>
            wrap("prepareCaptureAsset", () => commands.prepareCaptureAsset({ mode })),
        prepareCaptureAssetFromPaste: (bytesBase64: string, mimeType: string, width: number, height: number) =>
            wrap("prepareCaptureAssetFromPaste", () =>
                commands.prepareCaptureAssetFromPaste({ bytesBase64, mimeType, width, height }),
            ),
        // The clipboard read is not a command: its failures reach the caller
        // unlogged; only the paste command runs under the wrapper.
        prepareCaptureAssetFromClipboardImage: async (): Promise<CaptureAssetDraft | null> => {
            const png = await readClipboardImageAsPng(host.readClipboardImage, host.encodePng);
            if (png === null) {
                return null;
            }
            return wrap("prepareCaptureAssetFromPaste", () => commands.prepareCaptureAssetFromPaste({ ...png }));
        },
        prepareCaptureAssetFromFile: (path: string) =>
            wrap("prepareCaptureAssetFromFile", () => commands.prepareCaptureAssetFromFile({ path })),
        prepareCaptureAssetFromFileBytes: (bytesBase64: string, filename: string) =>
            wrap("prepareCaptureAssetFromFileBytes", () =>
                commands.prepareCaptureAssetFromFileBytes({ bytesBase64, filename }),
            ),
        chooseCaptureFiles: () => wrap("chooseCaptureFiles", () => commands.chooseAttachmentPaths({})),
        attachAssetsToItem: (itemId: string, assets: CaptureAssetDraft[]) =>
            wrap("attachAssetsToItem", () => commands.attachAssetsToItem({ itemId, assets })),
        detachItemAsset: (itemId: string, assetId: string) =>
            wrap("detachItemAsset", () => commands.detachItemAsset({ itemId, assetId })),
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
        getCapturePreferences: () => wrap("getCapturePreferences", () => commands.getCapturePreferences({})),
        setCapturePreferences: (preferences: CapturePreferences) =>
            wrap("setCapturePreferences", () => commands.setCapturePreferences({ preferences })),
        listSpaces: (includeArchived = false) => wrap("listSpaces", () => commands.listSpaces({ includeArchived })),
        createSpace: (name: string, spaceTypeId: string | null) =>
            wrap("createSpace", () => commands.createSpace({ name, spaceTypeId })),
        renameSpace: (spaceId: string, name: string) =>
            wrap("renameSpace", () => commands.renameSpace({ spaceId, name })),
        updateSpaceType: (spaceId: string, spaceTypeId: string) =>
            wrap("updateSpaceType", () => commands.updateSpaceType({ spaceId, spaceTypeId })),
        archiveSpace: (spaceId: string) => wrap("archiveSpace", () => commands.archiveSpace({ spaceId })),
        restoreSpace: (spaceId: string) => wrap("restoreSpace", () => commands.restoreSpace({ spaceId })),
        listSpaceTypes: (includeArchived = false) =>
            wrap("listSpaceTypes", () => commands.listSpaceTypes({ includeArchived })),
        createSpaceType: (name: string) => wrap("createSpaceType", () => commands.createSpaceType({ name })),
        renameSpaceType: (spaceTypeId: string, name: string) =>
            wrap("renameSpaceType", () => commands.renameSpaceType({ spaceTypeId, name })),
        archiveSpaceType: (spaceTypeId: string, replacementSpaceTypeId: string | null) =>
            wrap("archiveSpaceType", () => commands.archiveSpaceType({ spaceTypeId, replacementSpaceTypeId })),
        restoreSpaceType: (spaceTypeId: string) =>
            wrap("restoreSpaceType", () => commands.restoreSpaceType({ spaceTypeId })),
        syncStatus: () => wrap("syncStatus", () => commands.syncStatus({})),
        syncBeginBrowserAuth: () => wrap("syncBeginBrowserAuth", () => commands.syncBeginBrowserAuth({})),
        syncEnable: () => wrap("syncEnable", () => commands.syncEnable({})),
        syncRunOnce: () => wrap("syncRunOnce", () => commands.syncRunOnce({})),
        syncPause: () => wrap("syncPause", () => commands.syncPause({})),
        syncResume: () => wrap("syncResume", () => commands.syncResume({})),
        syncSignOut: () => wrap("syncSignOut", () => commands.syncSignOut({})),
        chooseBackupExportPath: () => wrap("chooseBackupExportPath", () => commands.chooseBackupExportPath({})),
        chooseBackupImportPath: () => wrap("chooseBackupImportPath", () => commands.chooseBackupImportPath({})),
        exportBackup: (outputPath: string) => wrap("exportBackup", () => commands.exportBackup({ outputPath })),
        inspectBackup: (inputPath: string) => wrap("inspectBackup", () => commands.inspectBackup({ inputPath })),
        importBackup: (inputPath: string, confirmReplace: boolean) =>
            wrap("importBackup", () => commands.importBackup({ inputPath, confirmReplace })),
        getQuickCaptureShortcutStatus: () =>
            wrap("getQuickCaptureShortcutStatus", () => commands.getQuickCaptureShortcutStatus({})),
        configureQuickCaptureShortcut: () =>
            wrap("configureQuickCaptureShortcut", () => commands.configureQuickCaptureShortcut({})),
        getAppVersion: () => wrap("getAppVersion", () => commands.getAppVersion({})),
        checkForUpdate: () => wrap("checkForUpdate", () => commands.checkForUpdate({})),
        installUpdate: () => wrap("installUpdate", () => commands.installUpdate({})),
        openUpdateDownload: (version: string, url: string) =>
            wrap("openUpdateDownload", () => commands.openUpdateDownload({ version, url })),
        submitFeedback: (request: FeedbackSubmissionRequest) =>
            wrap("submitFeedback", () => commands.submitFeedback({ request })),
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
