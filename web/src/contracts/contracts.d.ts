type QueueId = "inbox" | "questions";

type ItemStatus = "inbox" | "deleted";

type ItemKind = "plain" | "question";

type CaptureMode = "screen" | "area" | "window" | "paste" | "file";

type SpaceStatus = "active" | "archived";

type SpaceType = { id: string, name: string, sortOrder: number, status: SpaceStatus, isSystem: boolean, createdAt: string, updatedAt: string, archivedAt: string | null, };

type Space = { id: string, name: string, spaceTypeId: string, status: SpaceStatus, isSystem: boolean, createdAt: string, updatedAt: string, archivedAt: string | null, };

type ItemAsset = { id: string, itemId: string, kind: "image" | "file", captureMode: CaptureMode, mimeType: string, filename: string, relativePath: string, sizeBytes: number, sha256: string, width: number, height: number, createdAt: string, };

type CaptureAssetDraft = { mode: CaptureMode, kind: "image" | "file", mimeType: string, originalFilename: string, bytesBase64: string, width: number, height: number, };

type CapturePreferences = { defaultMode: CaptureMode, lastSpaceId: string | null, pinnedSpaceIds: Array<string | null>, };

type ConsumableItem = { id: string, body: string, bodyFormat: "plain" | "markdown", status: ItemStatus, kind: ItemKind, queueId: QueueId, spaceId: string, spaceName: string, sortKey: string, source: string, createdAt: string, updatedAt: string, deletedAt: string | null, purgeAfter: string | null, starredAt: string | null, assets: Array<ItemAsset>, };

type ShortcutConflictScope = "gnome-system" | "gnome-custom" | "marlinde-app" | "app-private-unsupported";

type ShortcutConflict = { scope: ShortcutConflictScope, trigger: string, owner: string, source: string, action: string, };

type ShortcutProvider = "xdg-desktop-portal" | "windows-global-shortcut" | "macos-global-shortcut" | "unsupported";

type ShortcutStatus = { preferredTrigger: string, activeTriggerDescription: string | null, provider: ShortcutProvider, configureSupported: boolean, conflicts: Array<ShortcutConflict>, appPrivateScanSupported: boolean, };

type UpdateChannel = "stable" | "beta";

type UpdateDownloadPlatform = "linux-deb" | "linux-appimage" | "windows-nsis" | "macos-dmg-aarch64";

type UpdateDownload = { label: string, platform: UpdateDownloadPlatform, url: string, };

type AppVersionInfo = { version: string, channel: UpdateChannel, appName: string, appIdentifier: string, appSlug: string, updaterEndpoint: string, };

type AppUpdateUnavailable = { available: false, currentVersion: string, };

type AppUpdateAvailable = { available: true, currentVersion: string, version: string, notes: string, canInstallInApp: boolean, downloads: Array<UpdateDownload>, date?: string | null, };

type AppUpdateCheckResult = AppUpdateUnavailable | AppUpdateAvailable;

type SyncRegion = "global";

type SyncUiState = "signed_out" | "disabled" | "paused" | "syncing" | "pending" | "synced" | "offline" | "error";

type SyncStatus = { enabled: boolean, signedIn: boolean, region: SyncRegion, userId: string | null, accountEmail: string | null, vaultId: string | null, deviceId: string | null, lastSyncAt: string | null, pendingCount: number, lastPulledServerSeq: number, state: SyncUiState, message: string, };

type FeedbackCategory = "idea" | "problem" | "other";

type FeedbackArea = "workbench" | "quick-capture" | "spaces-inbox-trash" | "shortcuts" | "sync-accounts" | "updates-install" | "performance" | "other";

type FeedbackImpact = "blocked" | "workaround" | "confusing" | "polish" | "unknown";

type FeedbackRendererDiagnosticLevel = "debug" | "info" | "warn" | "error";

type FeedbackRendererDiagnostic = { level: FeedbackRendererDiagnosticLevel, message: string, context?: string | null, createdAt: string, };

type FeedbackDiagnostics = { appVersion: string, channel: string, profile: string, platform: string, arch: string, locale: string | null, timezone: string | null, syncState: string | null, updateState: string | null, rendererDiagnostics: Array<FeedbackRendererDiagnostic>, };

type FeedbackSubmissionRequest = { category: FeedbackCategory, area: FeedbackArea, impact: FeedbackImpact, message: string, contact: string | null, includeDiagnostics: boolean, diagnostics: FeedbackDiagnostics | null, locale: string, timezone: string, };

type FeedbackSubmissionResult = { receiptId: string, message: string, };

type BackupArchiveSummary = { formatVersion: number, schemaVersion: number, exportedAt: string, appVersion: string, spaceCount: number, archivedSpaceCount: number, itemCount: number, deletedItemCount: number, hasSqliteSnapshot: boolean, plaintext: boolean, };

type BackupExportResult = { outputPath: string, summary: BackupArchiveSummary, };

type BackupImportResult = { inputPath: string, rollbackPath: string, summary: BackupArchiveSummary, };
