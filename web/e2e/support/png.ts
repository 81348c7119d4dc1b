// Reads the pixels of the PNG files Chromium writes (8-bit RGB or RGBA, not
// interlaced), so a screenshot can be checked for content.
import { inflateSync } from "node:zlib";

export interface Pixels {
    width: number;
    height: number;
    /** Bytes per pixel: 3 or 4. */
    channels: number;
    data: Buffer;
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(a: number, b: number, c: number): number {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function decodePng(file: Buffer): Pixels {
    if (!file.subarray(0, 8).equals(SIGNATURE)) throw new Error("not a PNG file");
    let width = 0;
    let height = 0;
    let channels = 0;
    const compressed: Buffer[] = [];
    for (let at = 8; at + 8 <= file.length;) {
        const length = file.readUInt32BE(at);
        const type = file.toString("latin1", at + 4, at + 8);
        const body = file.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const [depth, colour, , , interlace] = [body[8], body[9], body[10], body[11], body[12]];
            if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
                throw new Error(`unsupported PNG (depth ${depth}, colour type ${colour}, interlace ${interlace})`);
            channels = colour === 6 ? 4 : 3;
        } else if (type === "IDAT") {
            compressed.push(body);
        } else if (type === "IEND") {
            break;
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(compressed));
    const stride = width * channels;
    if (raw.length < height * (stride + 1)) throw new Error("truncated PNG data");
    const data = Buffer.alloc(height * stride);
    for (let y = 0; y < height; y += 1) {
        const filter = raw[y * (stride + 1)]!;
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const out = y * stride;
        for (let x = 0; x < stride; x += 1) {
            const left = x >= channels ? data[out + x - channels]! : 0;
            const up = y > 0 ? data[out - stride + x]! : 0;
            const upLeft = y > 0 && x >= channels ? data[out - stride + x - channels]! : 0;
            const value = line[x]!;
            const predicted =
                filter === 0
                    ? 0
                    : filter === 1
                      ? left
                      : filter === 2
                        ? up
                        : filter === 3
                          ? (left + up) >> 1
                          : paeth(left, up, upLeft);
            if (filter > 4) throw new Error(`unknown PNG row filter ${filter}`);
            data[out + x] = (value + predicted) & 0xff;
        }
    }
    return { width, height, channels, data };
}

/** The pixels inside a box of the picture (whole pixels, cut to the picture). */
export function cropPixels(pixels: Pixels, box: { x: number; y: number; width: number; height: number }): Pixels {
    const left = Math.max(0, Math.floor(box.x));
    const top = Math.max(0, Math.floor(box.y));
    const right = Math.min(pixels.width, Math.ceil(box.x + box.width));
    const bottom = Math.min(pixels.height, Math.ceil(box.y + box.height));
    const width = Math.max(0, right - left);
    const height = Math.max(0, bottom - top);
    const stride = pixels.width * pixels.channels;
    const data = Buffer.alloc(width * height * pixels.channels);
    for (let y = 0; y < height; y += 1) {
        const from = (top + y) * stride + left * pixels.channels;
        pixels.data.copy(data, y * width * pixels.channels, from, from + width * pixels.channels);
    }
    return { width, height, channels: pixels.channels, data };
}

/** The share of pixels that differ from the most common colour, and how many colours there are. */
export function contentOf(pixels: Pixels): { colours: number; offBackground: number } {
    const counts = new Map<number, number>();
    for (let at = 0; at < pixels.data.length; at += pixels.channels) {
        const colour = (pixels.data[at]! << 16) | (pixels.data[at + 1]! << 8) | pixels.data[at + 2]!;
        counts.set(colour, (counts.get(colour) ?? 0) + 1);
    }
    const total = pixels.width * pixels.height;
    const dominant = Math.max(...counts.values());
    return { colours: counts.size, offBackground: (total - dominant) / total };
}
