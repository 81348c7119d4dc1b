// Small record builders for tests.

export function space(id: string, name: string, spaceTypeId = "space_type_other", extra: Partial<Space> = {}): Space {
    return {
        id,
        name,
        spaceTypeId,
        status: "active",
        isSystem: false,
        createdAt: "2026-01-01T00:00:00+00:00",
        updatedAt: "2026-01-01T00:00:00+00:00",
        archivedAt: null,
        ...extra,
    };
}

export function spaceType(id: string, name: string, sortOrder: number, extra: Partial<SpaceType> = {}): SpaceType {
    return {
        id,
        name,
        sortOrder,
        status: "active",
        isSystem: false,
        createdAt: "2026-01-01T00:00:00+00:00",
        updatedAt: "2026-01-01T00:00:00+00:00",
        archivedAt: null,
        ...extra,
    };
}

export function item(id: string, extra: Partial<ConsumableItem> = {}): ConsumableItem {
    return {
        id,
        body: `body of ${id}`,
        bodyFormat: "plain",
        status: "inbox",
        kind: "plain",
        queueId: "inbox",
        spaceId: "space_general",
        spaceName: "General",
        sortKey: id,
        source: "desktop_hotkey",
        createdAt: "2026-01-31T08:15:30+00:00",
        updatedAt: "2026-01-31T08:15:30+00:00",
        deletedAt: null,
        purgeAfter: null,
        starredAt: null,
        assets: [],
        ...extra,
    };
}

export function syncStatus(extra: Partial<SyncStatus> = {}): SyncStatus {
    return {
        enabled: true,
        signedIn: true,
        region: "global",
        userId: "user_1",
        accountEmail: "ada@example.com",
        vaultId: "vault_1",
        deviceId: "device_1",
        lastSyncAt: null,
        pendingCount: 0,
        lastPulledServerSeq: 0,
        state: "synced",
        message: "Cloud Sync is up to date",
        ...extra,
    };
}

export function shortcutStatus(extra: Partial<ShortcutStatus> = {}): ShortcutStatus {
    return {
        preferredTrigger: "CTRL+SHIFT+SPACE",
        activeTriggerDescription: null,
        provider: "windows-global-shortcut",
        configureSupported: true,
        conflicts: [],
        appPrivateScanSupported: false,
        ...extra,
    };
}

export function availableUpdate(extra: Partial<AppUpdateAvailable> = {}): AppUpdateAvailable {
    return {
        available: true,
        currentVersion: "0.3.0",
        version: "1.2.0",
        notes: "",
        canInstallInApp: true,
        downloads: [],
        ...extra,
    };
}
