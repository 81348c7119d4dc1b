// Reads an image from the system clipboard through the host and encodes it as
// PNG in an off-screen canvas. Null stands for "the clipboard holds no image".

import { errorText } from "./errorText";
import type { ClipboardImage } from "./native";

const NO_IMAGE_PHRASES = [
    "no image",
    "image not found",
    "not an image",
    "clipboard is empty",
    "clipboard empty",
    "content not available",
];

export function isNoImageFailure(failure: unknown): boolean {
    const text = errorText(failure).toLowerCase();
    return NO_IMAGE_PHRASES.some((phrase) => text.includes(phrase));
}

export interface PngImage {
    bytesBase64: string;
    mimeType: "image/png";
    width: number;
    height: number;
}

export type PngEncoder = (rgba: Uint8ClampedArray, width: number, height: number) => Promise<string>;

function decodeBase64(text: string): Uint8ClampedArray {
    const binary = atob(text);
    const bytes = new Uint8ClampedArray(binary.length);
    for (let i = 0; i < binary.length; i += 1) {
        bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
}

/** Draws RGBA pixels into a canvas and answers the PNG's Base64 data. */
export const canvasPngEncoder: PngEncoder = async (rgba, width, height) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (context === null) {
        throw new Error("Canvas image encoding is unavailable");
    }
    const image = new ImageData(width, height);
    image.data.set(rgba.subarray(0, width * height * 4));
    context.putImageData(image, 0, 0);
    const dataUrl = canvas.toDataURL("image/png");
    const comma = dataUrl.indexOf(",");
    return comma < 0 ? "" : dataUrl.slice(comma + 1);
};

export async function readClipboardImageAsPng(
    read: () => Promise<ClipboardImage>,
    encode: PngEncoder = canvasPngEncoder,
): Promise<PngImage | null> {
    let image: ClipboardImage;
    try {
        image = await read();
    } catch (failure) {
        if (isNoImageFailure(failure)) {
            return null;
        }
        throw failure;
    }
    const { width, height } = image;
    if (!(width > 0) || !(height > 0) || !image.rgbaBase64) {
        return null;
    }
    const rgba = decodeBase64(image.rgbaBase64);
    if (rgba.length === 0) {
        return null;
    }
    return { bytesBase64: await encode(rgba, width, height), mimeType: "image/png", width, height };
}
