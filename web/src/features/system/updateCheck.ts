// The automatic update check: at most once a day per update channel, its time
// kept in Web Storage, the one value the page keeps between runs.

export const UPDATE_CHECK_INTERVAL_MS = 86_400_000;

export function updateCheckKey(channel: string): string {
    return `marlinde:update-check:${channel}`;
}

export interface AutomaticCheckInput {
    storage: Storage;
    channel: string;
    check: () => Promise<AppUpdateCheckResult>;
    now?: () => number;
}

/**
 * Runs the check unless one started less than a day ago. The time is stored
 * before asking, so two page loads in a day start one check between them; a
 * failed check removes it, so the next start checks again. Resolves to the
 * result, or null when no check ran or it failed.
 */
export async function runAutomaticUpdateCheck(input: AutomaticCheckInput): Promise<AppUpdateCheckResult | null> {
    const { storage, channel, check } = input;
    const key = updateCheckKey(channel);
    const now = (input.now ?? Date.now)();
    let stored: string | null;
    try {
        stored = storage.getItem(key);
    } catch {
        // Storage that cannot be read is storage that is not available.
        return null;
    }
    const last = stored === null ? 0 : Number(stored);
    if (Number.isFinite(last) && now - last < UPDATE_CHECK_INTERVAL_MS) {
        return null;
    }
    try {
        storage.setItem(key, String(now));
    } catch {
        return null;
    }
    try {
        return await check();
    } catch {
        try {
            storage.removeItem(key);
        } catch {
            // Nothing more can be done; the next start reads what is there.
        }
        return null;
    }
}
