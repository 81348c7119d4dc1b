// The current item's attachments: image previews with their size, file chips
// for the rest.

import { Image as ImageIcon, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import type { DesktopApi } from "../../bridge/desktopApi";
import { FileChip } from "../../ui/FileChip";
import type { ImagePreview } from "../../ui/ImagePreviewDialog";
import { IconButton } from "../../ui/IconButton";

interface PreviewUrls {
    thumbnail: string | null;
    full: string | null;
}

/** Thumbnail and full-size URLs of each image attachment; answers for an older list are dropped. */
function usePreviewUrls(api: DesktopApi, assets: readonly ItemAsset[]): Map<string, PreviewUrls> {
    const [urls, setUrls] = useState<Map<string, PreviewUrls>>(new Map());
    const key = assets.map((asset) => `${asset.id}:${asset.relativePath}`).join("|");
    useEffect(() => {
        let stale = false;
        setUrls(new Map());
        const images = assets.filter((asset) => asset.kind === "image");
        const orNull = (promise: Promise<string>) =>
            promise.then(
                (url): string | null => url,
                () => null,
            );
        Promise.all(
            images.map(async (asset) => {
                const [thumbnail, full] = await Promise.all([
                    orNull(api.itemAssetThumbnailUrl(asset)),
                    orNull(api.itemAssetUrl(asset)),
                ]);
                return [asset.id, { thumbnail, full }] as const;
            }),
        ).then((entries) => {
            if (!stale) setUrls(new Map(entries));
        });
        return () => {
            stale = true;
        };
        // eslint-disable-next-line react-hooks/exhaustive-deps
    }, [api, key]);
    return urls;
}

export interface AttachmentGridProps {
    api: DesktopApi;
    assets: readonly ItemAsset[];
    readOnly: boolean;
    onOpenPreview: (preview: ImagePreview) => void;
    onOpenFile: (asset: ItemAsset) => void;
    onRemove: (asset: ItemAsset) => void;
}

export function AttachmentGrid({ api, assets, readOnly, onOpenPreview, onOpenFile, onRemove }: AttachmentGridProps) {
    const urls = usePreviewUrls(api, assets);
    return (
        <div className="current-item-assets" role="group" aria-label="Current item attachments">
            {assets.map((asset, position) => {
                const n = position + 1;
                if (asset.kind !== "image") {
                    return (
                        <FileChip
                            key={asset.id}
                            fileName={asset.filename}
                            sizeBytes={asset.sizeBytes}
                            labelWord="attachment"
                            index={n}
                            onOpen={() => onOpenFile(asset)}
                            onRemove={readOnly ? undefined : () => onRemove(asset)}
                        />
                    );
                }
                const preview = urls.get(asset.id);
                const shown = preview?.thumbnail ?? preview?.full ?? null;
                const full = preview?.full ?? null;
                return (
                    <figure key={asset.id} className="current-item-asset">
                        {shown !== null ? (
                            <button
                                type="button"
                                className="current-item-asset-preview"
                                aria-label={`Open attachment ${n}`}
                                onClick={() => {
                                    if (full === null) return;
                                    onOpenPreview({
                                        url: full,
                                        alt: `Attachment ${n} full size`,
                                        caption: `${asset.width}x${asset.height} ${asset.mimeType}`,
                                    });
                                }}
                            >
                                <img src={shown} alt={`Attachment ${n}`} />
                            </button>
                        ) : (
                            <span className="current-item-asset-placeholder">
                                <ImageIcon aria-hidden="true" size={22} />
                            </span>
                        )}
                        <figcaption>{`${asset.width}x${asset.height}`}</figcaption>
                        {!readOnly && (
                            <IconButton
                                icon={Trash2}
                                iconSize={13}
                                className="current-item-asset-remove"
                                aria-label={`Remove attachment ${n}`}
                                onClick={() => onRemove(asset)}
                            />
                        )}
                    </figure>
                );
            })}
        </div>
    );
}
