// A byte count as a short text: B, KB, MB or GB, tenths above bytes.

const UNITS = ["B", "KB", "MB", "GB"] as const;

export function formatSize(bytes: number): string {
    if (!Number.isFinite(bytes) || bytes <= 0) {
        return "0 B";
    }
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < UNITS.length - 1) {
        value /= 1024;
        unit += 1;
    }
    if (unit === 0) {
        return `${Math.round(value)} B`;
    }
    const tenths = Math.round(value * 10) / 10;
    return `${Number.isInteger(tenths) ? tenths.toFixed(0) : tenths.toFixed(1)} ${UNITS[unit]}`;
}
