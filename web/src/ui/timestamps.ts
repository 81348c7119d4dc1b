// Our own RFC 3339 reader: the store writes UTC with "+00:00" and 0, 3, 6 or 9
// fraction digits, which not every web view's Date.parse reads. Fractions are
// truncated to milliseconds.

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

function daysInMonth(year: number, month: number): number {
    return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** Milliseconds since the epoch, or null for text that is not an RFC 3339 timestamp. */
export function parseRfc3339(text: string): number | null {
    const match = RFC3339.exec(text);
    if (match === null) {
        return null;
    }
    const [, y, mo, d, h, mi, s, fraction, zulu, sign, offH, offM] = match;
    const year = Number(y);
    const month = Number(mo);
    const day = Number(d);
    const hour = Number(h);
    const minute = Number(mi);
    const second = Number(s);
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
    if (hour > 23 || minute > 59 || second > 60) return null;
    const millis = fraction === undefined ? 0 : Number(fraction.slice(0, 3).padEnd(3, "0"));
    let offsetMinutes = 0;
    if (zulu === undefined) {
        const oh = Number(offH);
        const om = Number(offM);
        if (oh > 23 || om > 59) return null;
        offsetMinutes = (sign === "-" ? -1 : 1) * (oh * 60 + om);
    }
    // A leap second is read as the last millisecond-precise moment of its minute.
    const utc = Date.UTC(year, month - 1, day, hour, minute, Math.min(second, 59), millis);
    return utc - offsetMinutes * 60_000;
}

// One formatter per locale: building one costs far more than formatting with it,
// and every list row shows a time.
const clockFormats = new Map<string | undefined, Intl.DateTimeFormat>();

function clockFormat(locale: string | undefined): Intl.DateTimeFormat {
    let format = clockFormats.get(locale);
    if (format === undefined) {
        format = new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" });
        clockFormats.set(locale, format);
    }
    return format;
}

/** Hour and minute, two digits each, in the user's locale and time zone; "" when unreadable. */
export function formatClockTime(text: string, locale?: string): string {
    const millis = parseRfc3339(text);
    if (millis === null) {
        return "";
    }
    return clockFormat(locale).format(millis);
}
