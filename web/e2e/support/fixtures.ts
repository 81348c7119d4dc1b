// Small files and profile snapshots that the suites hand to the host.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function crc32(bytes: Buffer): number {
    let c = 0xffffffff;
    for (const byte of bytes) c = (CRC_TABLE[(c ^ byte) & 0xff] ?? 0) ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
}

/** A PNG of `width` x `height` pixels in two colours, split diagonally. */
export function pngBytes(width: number, height: number): Buffer {
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    const rows: Buffer[] = [];
    for (let y = 0; y < height; y += 1) {
        const row = Buffer.alloc(1 + width * 3);
        for (let x = 0; x < width; x += 1) {
            const [r, g, b] = x * height > y * width ? [40, 110, 200] : [240, 180, 60];
            row.set([r, g, b], 1 + x * 3);
        }
        rows.push(row);
    }
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header),
        chunk("IDAT", deflateSync(Buffer.concat(rows))),
        chunk("IEND", Buffer.alloc(0)),
    ]);
}

export function writeFile(dir: string, name: string, content: string | Buffer): string {
    const path = join(dir, name);
    writeFileSync(path, content);
    return path;
}

// Snapshot records: the JSON forms of the store's records, times included.

export function space(id: string, name: string, spaceTypeId: string, status: "active" | "archived" = "active") {
    const at = "2026-01-01T00:00:00.000+00:00";
    return {
        id,
        name,
        spaceTypeId,
        status,
        isSystem: false,
        createdAt: at,
        updatedAt: at,
        archivedAt: status === "archived" ? at : null,
    };
}

export interface ItemSeed {
    id: string;
    body: string;
    createdAt: string;
    queueId?: "inbox" | "questions";
    spaceId?: string;
    spaceName?: string;
    deleted?: boolean;
    starred?: boolean;
    sortKey?: string;
}

export function item(seed: ItemSeed) {
    const queueId = seed.queueId ?? "inbox";
    const deletedAt = seed.deleted === true ? seed.createdAt : null;
    return {
        id: seed.id,
        body: seed.body,
        bodyFormat: "plain",
        status: seed.deleted === true ? "deleted" : "inbox",
        kind: queueId === "questions" ? "question" : "plain",
        queueId,
        spaceId: seed.spaceId ?? "space_general",
        spaceName: seed.spaceName ?? "General",
        sortKey: seed.sortKey ?? `${seed.createdAt}:${seed.id}`,
        source: "desktop_hotkey",
        createdAt: seed.createdAt,
        updatedAt: seed.createdAt,
        deletedAt,
        purgeAfter: null,
        starredAt: seed.starred === true ? seed.createdAt : null,
        assets: [],
    };
}

export function snapshot(parts: { spaceTypes?: unknown[]; spaces?: unknown[]; items: unknown[] }) {
    return {
        payloadVersion: 6,
        createdAt: "2026-01-01T00:00:00.000+00:00",
        spaceTypes: parts.spaceTypes ?? [],
        spaces: parts.spaces ?? [],
        items: parts.items,
    };
}

const WORDS = [
    "call",
    "email",
    "draft",
    "budget",
    "send",
    "check",
    "idea",
    "later",
    "book",
    "flight",
    "hotel",
    "read",
    "article",
    "design",
    "team",
    "weekly",
    "client",
    "invoice",
    "rent",
    "plants",
    "recipe",
    "dinner",
    "slides",
    "talk",
    "paper",
    "chapter",
    "outline",
    "library",
    "passport",
    "doctor",
    "coffee",
    "printer",
    "backup",
];

/**
 * `count` inbox items a minute apart, ending at `end`, with plain bodies of
 * a few words; the items at the indexes of `planted` carry that extra word.
 */
export function manyItems(count: number, end: number, planted: { word: string; at: number[] }) {
    const items = [];
    for (let index = 0; index < count; index += 1) {
        const words = [];
        for (let w = 0; w < 4 + (index % 9); w += 1) words.push(WORDS[(index * 7 + w * 13) % WORDS.length]);
        if (planted.at.includes(index)) words.push(planted.word);
        const createdAt = new Date(end - (count - index) * 60_000).toISOString().replace("Z", "+00:00");
        items.push(
            item({
                id: `item_bulk_${String(index).padStart(5, "0")}`,
                body: `${index + 1}. ${words.join(" ")}`,
                createdAt,
            }),
        );
    }
    return items;
}
