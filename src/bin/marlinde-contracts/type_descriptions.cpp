#include "type_descriptions.hpp"

#include <array>
#include <utility>

#include "core/profile.hpp"
#include "core/records/capture.hpp"
#include "core/records/item.hpp"
#include "core/records/item_asset.hpp"
#include "core/records/space.hpp"
#include "core/records/space_type.hpp"
#include "desktop_shell/feedback/feedback_records.hpp"
#include "desktop_shell/shortcut/shortcut_status.hpp"
#include "desktop_shell/updates/update_records.hpp"
#include "record_field_count.hpp"

namespace marlinde::contracts {

ValueType text_type() { return {ValueBase::Text}; }
ValueType flag_type() { return {ValueBase::Flag}; }
ValueType integer_type() { return {ValueBase::Integer}; }
ValueType integer64_type() { return {ValueBase::Integer64}; }
ValueType declared_type(std::string_view name) { return {ValueBase::Declared, name}; }
ValueType fixed_type(std::string_view text) { return {ValueBase::Fixed, text}; }
ValueType literal_union_type(std::vector<std::string_view> literals) {
    return {ValueBase::LiteralUnion, {}, std::move(literals)};
}
ValueType nullable(ValueType inner) {
    inner.wraps.push_back(ValueWrap::Nullable);
    return inner;
}
ValueType list_of(ValueType element) {
    element.wraps.push_back(ValueWrap::List);
    return element;
}

namespace {

// The JSON texts of a native enumeration, in the order given, taken from the
// record layer's own conversion so the two cannot disagree.
template <class Enum>
std::vector<std::string_view> texts_of(std::initializer_list<Enum> values) {
    std::vector<std::string_view> texts;
    for (Enum value : values) texts.push_back(to_text(value));
    return texts;
}

// The values of an enumeration kept as a list of texts beside its records.
template <std::size_t N>
std::vector<std::string_view> texts_of(const std::array<std::string_view, N>& values) {
    return {values.begin(), values.end()};
}

TypeDescription literal_union(std::string_view name, std::vector<std::string_view> values) {
    return {name, LiteralUnionBody{std::move(values)}};
}

TypeDescription object(std::string_view name, std::vector<FieldDescription> fields,
                       std::size_t native_field_count = 0) {
    return {name, ObjectBody{std::move(fields)}, native_field_count};
}

TypeDescription declared_union(std::string_view name, std::vector<std::string_view> members) {
    return {name, DeclaredUnionBody{std::move(members)}};
}

std::vector<TypeDescription> record_types() {
    const auto asset_kind = literal_union_type(texts_of({CaptureAssetKind::Image, CaptureAssetKind::File}));
    return {
        literal_union("QueueId", texts_of({QueueId::Inbox, QueueId::Questions})),
        literal_union("ItemStatus", texts_of({ItemStatus::Inbox, ItemStatus::Deleted})),
        literal_union("ItemKind", texts_of({ItemKind::Plain, ItemKind::Question})),
        literal_union("CaptureMode", texts_of({CaptureMode::Screen, CaptureMode::Area, CaptureMode::Window,
                                               CaptureMode::Paste, CaptureMode::File})),
        literal_union("SpaceStatus", texts_of({SpaceStatus::Active, SpaceStatus::Archived})),
        object("SpaceType",
               {
                   {"id", text_type()},
                   {"name", text_type()},
                   {"sortOrder", integer64_type()},
                   {"status", declared_type("SpaceStatus")},
                   {"isSystem", flag_type()},
                   {"createdAt", text_type()},
                   {"updatedAt", text_type()},
                   {"archivedAt", nullable(text_type())},
               },
               record_field_count<SpaceType>()),
        object("Space",
               {
                   {"id", text_type()},
                   {"name", text_type()},
                   {"spaceTypeId", text_type()},
                   {"status", declared_type("SpaceStatus")},
                   {"isSystem", flag_type()},
                   {"createdAt", text_type()},
                   {"updatedAt", text_type()},
                   {"archivedAt", nullable(text_type())},
               },
               record_field_count<Space>()),
        object("ItemAsset",
               {
                   {"id", text_type()},
                   {"itemId", text_type()},
                   {"kind", asset_kind},
                   {"captureMode", declared_type("CaptureMode")},
                   {"mimeType", text_type()},
                   {"filename", text_type()},
                   {"relativePath", text_type()},
                   {"sizeBytes", integer64_type()},
                   {"sha256", text_type()},
                   {"width", integer64_type()},
                   {"height", integer64_type()},
                   {"createdAt", text_type()},
               },
               record_field_count<ItemAsset>()),
        object("CaptureAssetDraft",
               {
                   {"mode", declared_type("CaptureMode")},
                   {"kind", asset_kind},
                   {"mimeType", text_type()},
                   {"originalFilename", text_type()},
                   {"bytesBase64", text_type()},
                   {"width", integer64_type()},
                   {"height", integer64_type()},
               },
               record_field_count<CaptureAssetDraft>()),
        object("CapturePreferences",
               {
                   {"defaultMode", declared_type("CaptureMode")},
                   {"lastSpaceId", nullable(text_type())},
                   {"pinnedSpaceIds", list_of(nullable(text_type()))},
               },
               record_field_count<CapturePreferences>()),
        object("ConsumableItem",
               {
                   {"id", text_type()},
                   {"body", text_type()},
                   // The store writes "plain"; the UI also renders "markdown".
                   {"bodyFormat", literal_union_type({"plain", "markdown"})},
                   {"status", declared_type("ItemStatus")},
                   {"kind", declared_type("ItemKind")},
                   {"queueId", declared_type("QueueId")},
                   {"spaceId", text_type()},
                   {"spaceName", text_type()},
                   {"sortKey", text_type()},
                   {"source", text_type()},
                   {"createdAt", text_type()},
                   {"updatedAt", text_type()},
                   {"deletedAt", nullable(text_type())},
                   {"purgeAfter", nullable(text_type())},
                   {"starredAt", nullable(text_type())},
                   {"assets", list_of(declared_type("ItemAsset"))},
               },
               record_field_count<ConsumableItem>()),
    };
}

std::vector<TypeDescription> shortcut_types() {
    return {
        literal_union("ShortcutConflictScope", texts_of(desktop_shell::kShortcutConflictScopes)),
        object("ShortcutConflict",
               {
                   {"scope", declared_type("ShortcutConflictScope")},
                   {"trigger", text_type()},
                   {"owner", text_type()},
                   {"source", text_type()},
                   {"action", text_type()},
               }),
        literal_union("ShortcutProvider", texts_of(desktop_shell::kShortcutProviders)),
        object("ShortcutStatus",
               {
                   {"preferredTrigger", text_type()},
                   {"activeTriggerDescription", nullable(text_type())},
                   {"provider", declared_type("ShortcutProvider")},
                   {"configureSupported", flag_type()},
                   {"conflicts", list_of(declared_type("ShortcutConflict"))},
                   {"appPrivateScanSupported", flag_type()},
               }),
    };
}

std::vector<TypeDescription> update_types() {
    return {
        literal_union("UpdateChannel", texts_of(updates::kUpdateChannels)),
        literal_union("UpdateDownloadPlatform",
                      texts_of({updates::UpdateDownloadPlatform::LinuxDeb, updates::UpdateDownloadPlatform::LinuxAppImage,
                                updates::UpdateDownloadPlatform::WindowsNsis,
                                updates::UpdateDownloadPlatform::MacosDmgAarch64})),
        object("UpdateDownload",
               {
                   {"label", text_type()},
                   {"platform", declared_type("UpdateDownloadPlatform")},
                   {"url", text_type()},
               },
               record_field_count<updates::UpdateDownload>()),
        object("AppVersionInfo",
               {
                   {"version", text_type()},
                   {"channel", declared_type("UpdateChannel")},
                   {"appName", text_type()},
                   {"appIdentifier", text_type()},
                   {"appSlug", text_type()},
                   {"updaterEndpoint", text_type()},
               },
               record_field_count<AppVersionInfo>()),
        // The two answers of an update check differ in `available`.
        object("AppUpdateUnavailable",
               {
                   {"available", fixed_type("false")},
                   {"currentVersion", text_type()},
               }),
        object("AppUpdateAvailable",
               {
                   {"available", fixed_type("true")},
                   {"currentVersion", text_type()},
                   {"version", text_type()},
                   {"notes", text_type()},
                   {"canInstallInApp", flag_type()},
                   {"downloads", list_of(declared_type("UpdateDownload"))},
                   {"date", nullable(text_type()), true},
               }),
        declared_union("AppUpdateCheckResult", {"AppUpdateUnavailable", "AppUpdateAvailable"}),
    };
}

std::vector<TypeDescription> sync_types() {
    return {
        literal_union("SyncRegion", {"global"}),
        literal_union("SyncUiState",
                      {"signed_out", "disabled", "paused", "syncing", "pending", "synced", "offline", "error"}),
        object("SyncStatus",
               {
                   {"enabled", flag_type()},
                   {"signedIn", flag_type()},
                   {"region", fixed_type("SyncRegion")},
                   {"userId", nullable(text_type())},
                   {"accountEmail", nullable(text_type())},
                   {"vaultId", nullable(text_type())},
                   {"deviceId", nullable(text_type())},
                   {"lastSyncAt", nullable(text_type())},
                   {"pendingCount", integer64_type()},
                   {"lastPulledServerSeq", integer64_type()},
                   {"state", fixed_type("SyncUiState")},
                   {"message", text_type()},
               }),
    };
}

std::vector<TypeDescription> feedback_types() {
    return {
        literal_union("FeedbackCategory", texts_of(feedback::kFeedbackCategories)),
        literal_union("FeedbackArea", texts_of(feedback::kFeedbackAreas)),
        literal_union("FeedbackImpact", texts_of(feedback::kFeedbackImpacts)),
        literal_union("FeedbackRendererDiagnosticLevel", texts_of(feedback::kFeedbackRendererDiagnosticLevels)),
        object("FeedbackRendererDiagnostic",
               {
                   {"level", declared_type("FeedbackRendererDiagnosticLevel")},
                   {"message", text_type()},
                   {"context", nullable(text_type()), true},
                   {"createdAt", text_type()},
               },
               record_field_count<feedback::FeedbackRendererDiagnostic>()),
        object("FeedbackDiagnostics",
               {
                   {"appVersion", text_type()},
                   {"channel", text_type()},
                   {"profile", text_type()},
                   {"platform", text_type()},
                   {"arch", text_type()},
                   {"locale", nullable(text_type())},
                   {"timezone", nullable(text_type())},
                   {"syncState", nullable(text_type())},
                   {"updateState", nullable(text_type())},
                   {"rendererDiagnostics", list_of(declared_type("FeedbackRendererDiagnostic"))},
               },
               record_field_count<feedback::FeedbackDiagnostics>()),
        object("FeedbackSubmissionRequest",
               {
                   {"category", declared_type("FeedbackCategory")},
                   {"area", declared_type("FeedbackArea")},
                   {"impact", declared_type("FeedbackImpact")},
                   {"message", text_type()},
                   {"contact", nullable(text_type())},
                   {"includeDiagnostics", flag_type()},
                   {"diagnostics", nullable(declared_type("FeedbackDiagnostics"))},
                   {"locale", text_type()},
                   {"timezone", text_type()},
               },
               record_field_count<feedback::FeedbackSubmissionRequest>()),
        object("FeedbackSubmissionResult",
               {
                   {"receiptId", text_type()},
                   {"message", text_type()},
               },
               record_field_count<feedback::FeedbackSubmissionResult>()),
    };
}

std::vector<TypeDescription> backup_types() {
    return {
        object("BackupArchiveSummary",
               {
                   {"formatVersion", integer_type()},
                   {"schemaVersion", integer_type()},
                   {"exportedAt", text_type()},
                   {"appVersion", text_type()},
                   {"spaceCount", integer_type()},
                   {"archivedSpaceCount", integer_type()},
                   {"itemCount", integer_type()},
                   {"deletedItemCount", integer_type()},
                   {"hasSqliteSnapshot", flag_type()},
                   {"plaintext", flag_type()},
               }),
        object("BackupExportResult",
               {
                   {"outputPath", text_type()},
                   {"summary", declared_type("BackupArchiveSummary")},
               }),
        object("BackupImportResult",
               {
                   {"inputPath", text_type()},
                   {"rollbackPath", text_type()},
                   {"summary", declared_type("BackupArchiveSummary")},
               }),
    };
}

std::vector<TypeDescription> all_types() {
    std::vector<TypeDescription> types;
    // Each group only refers to names of the groups before it.
    for (auto group : {record_types(), shortcut_types(), update_types(), sync_types(), feedback_types(),
                       backup_types()})
        for (auto& type : group) types.push_back(std::move(type));
    return types;
}

}  // namespace

const std::vector<TypeDescription>& ui_contract_types() {
    static const std::vector<TypeDescription> types = all_types();
    return types;
}

}  // namespace marlinde::contracts
