/*
 * Builds the ordered table of type descriptions that ui_contract_types hands out. Small factories
 * make a ValueType for a single value, and literal_union, object, record_object and declared_union
 * combine such values into named TypeDescriptions. One function per subject area lists its types,
 * and all_types joins the lists on the first request. Order matters throughout: a type stands
 * after the types it mentions, and the member types given to record_object pair up by position
 * with the record's own JSON members.
 */
#include "type_descriptions.hpp"

#include <array>
#include <utility>

#include "core/json/record_description.hpp"
#include "core/profile.hpp"
#include "core/records/capture_json.hpp"
#include "core/records/item_json.hpp"
#include "core/records/space_type_json.hpp"
#include "core/records/sync_json.hpp"
#include "desktop_services/feedback/feedback_json.hpp"
#include "desktop_services/shortcut_status/shortcut_status_json.hpp"
#include "desktop_services/updates/update_json.hpp"

namespace marlinde::contracts {

// A value starts as a base without wraps; nullable and list_of add those afterwards.
ValueType text_type() { return {ValueBase::Text}; }
ValueType flag_type() { return {ValueBase::Flag}; }
// Used by the backup types for versions and counts. Members of native records described here use
// integer64_type instead.
ValueType integer_type() { return {ValueBase::Integer}; }
ValueType integer64_type() { return {ValueBase::Integer64}; }
// Refers to another entry of the table by its name. Nothing here checks that the entry exists, so
// renaming a type means changing each string that mentions it.
ValueType declared_type(std::string_view name) { return {ValueBase::Declared, name}; }
// Carries the given text as the type itself. The update answers use it to pin `available` to
// `true` or `false`, where flag_type would allow both.
ValueType fixed_type(std::string_view text) { return {ValueBase::Fixed, text}; }
// A union written in place at the member that uses it, without a table entry of its own. The text
// slot stays empty because the literals carry the content. Use literal_union instead when several
// types should refer to the union by name.
ValueType literal_union_type(std::vector<std::string_view> literals) {
    return {ValueBase::LiteralUnion, {}, std::move(literals)};
}
// Takes its argument by value, so a shared value such as asset_kind could be wrapped without
// changing the original.
ValueType nullable(ValueType inner) {
    // Wraps are appended, so they read from the inside out. list_of(nullable(text_type())) stores
    // Nullable, then List: a list whose elements may be null. nullable(list_of(text_type()))
    // stores them the other way round and means a list that may itself be null.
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
    // The result holds views only, so the characters that to_text returns must outlive the table
    // built from them. Values appear exactly as listed: an enumerator missing from the call is
    // missing from the union, so a new one has to be added at the call as well.
    std::vector<std::string_view> texts;
    // The unqualified call lets argument-dependent lookup find the to_text that belongs to the
    // enumeration's namespace, as UpdateDownloadPlatform in `updates` needs.
    for (Enum value : values) texts.push_back(to_text(value));
    return texts;
}

// The values of an enumeration kept as a list of texts beside its records.
template <std::size_t N>
std::vector<std::string_view> texts_of(const std::array<std::string_view, N>& values) {
    // Copies the views, not the characters, and keeps the array's order. A text added to the array
    // reaches the union without a change here.
    return {values.begin(), values.end()};
}

// A union with its own name in the table, which members reach through declared_type. Its inline
// counterpart is literal_union_type.
TypeDescription literal_union(std::string_view name, std::vector<std::string_view> values) {
    return {name, LiteralUnionBody{std::move(values)}};
}

// For objects whose member names are written out by hand. Unlike record_object it passes no native
// member count, so there is nothing to compare the field list with.
TypeDescription object(std::string_view name, std::vector<FieldDescription> fields) {
    return {name, ObjectBody{std::move(fields)}};
}

// The TypeScript type of one member of a record whose JSON form is described
// in the record layer.
struct MemberType {
    // May carry wraps, so a list or a nullable value still takes one entry.
    ValueType type;
    // Separate from the Nullable wrap, and an entry may set both, as `context` of
    // FeedbackRendererDiagnostic does. Entries that give only a type leave it false.
    bool optional = false;
};

// An object type of a native record: the field names, in order, are the
// member names of the record's own JSON description, so the two cannot
// disagree; `types` gives the TypeScript type of each in the same order.
template <class Record>
TypeDescription record_object(std::string_view name, std::vector<MemberType> types) {
    // These members supply the names and the count; the caller supplies only types.
    const auto& members = json::spec_of<Record>().fields();
    std::vector<FieldDescription> fields;
    // Runs over the supplied types, not the members, so that neither a surplus nor a shortage is
    // hidden. With 2 members and 3 types the third field is named "?" and the recorded count is 2
    // against 3 fields. With 3 members and 2 types there are 2 fields and a count of 3.
    for (std::size_t i = 0; i < types.size(); ++i) {
        // A type beyond the record's members shows up as a mismatch in the counts.
        std::string_view field = i < members.size() ? members[i].name : std::string_view("?");
        // Only the `type` part is moved from, so reading `optional` in the same expression still
        // gives its value.
        fields.push_back({field, std::move(types[i].type), types[i].optional});
    }
    // The native count travels with the fields so that a reader of the table can compare the two.
    // It reveals a missing or extra entry but not two entries in swapped order, which is why the
    // order has to be kept by hand.
    return {name, ObjectBody{std::move(fields)}, members.size()};
}

// The members are names of other table entries, not literal values; that is the difference from
// literal_union.
TypeDescription declared_union(std::string_view name, std::vector<std::string_view> members) {
    return {name, DeclaredUnionBody{std::move(members)}};
}

// The names in the trailing comments are only a guide for the reader, since the real ones come
// from each record's JSON description. When a record gains, loses or reorders a member, its list
// here has to change at the same position, or the later types slide onto the wrong names. The
// unions come first because the records refer to them, and ItemAsset precedes ConsumableItem,
// which holds a list of it.
std::vector<TypeDescription> record_types() {
    // Shared by ItemAsset and CaptureAssetDraft. It is spelled out in both instead of getting a
    // name, so the table has no entry for it.
    const auto asset_kind = literal_union_type(texts_of({CaptureAssetKind::Image, CaptureAssetKind::File}));
    return {
        literal_union("QueueId", texts_of({QueueId::Inbox, QueueId::Questions})),
        literal_union("ItemStatus", texts_of({ItemStatus::Inbox, ItemStatus::Deleted})),
        literal_union("ItemKind", texts_of({ItemKind::Plain, ItemKind::Question})),
        literal_union("CaptureMode", texts_of({CaptureMode::Screen, CaptureMode::Area, CaptureMode::Window,
                                               CaptureMode::Paste, CaptureMode::File})),
        literal_union("SpaceStatus", texts_of({SpaceStatus::Active, SpaceStatus::Archived})),
        record_object<SpaceType>("SpaceType",
                                 {
                                     {text_type()},                   // id
                                     {text_type()},                   // name
                                     {integer64_type()},              // sortOrder
                                     {declared_type("SpaceStatus")},  // status
                                     {flag_type()},                   // isSystem
                                     {text_type()},                   // createdAt
                                     {text_type()},                   // updatedAt
                                     {nullable(text_type())},         // archivedAt
                                 }),
        record_object<Space>("Space",
                             {
                                 {text_type()},                   // id
                                 {text_type()},                   // name
                                 {text_type()},                   // spaceTypeId
                                 {declared_type("SpaceStatus")},  // status
                                 {flag_type()},                   // isSystem
                                 {text_type()},                   // createdAt
                                 {text_type()},                   // updatedAt
                                 {nullable(text_type())},         // archivedAt
                             }),
        record_object<ItemAsset>("ItemAsset",
                                 {
                                     {text_type()},                   // id
                                     {text_type()},                   // itemId
                                     {asset_kind},                    // kind
                                     {declared_type("CaptureMode")},  // captureMode
                                     {text_type()},                   // mimeType
                                     {text_type()},                   // filename
                                     {text_type()},                   // relativePath
                                     {integer64_type()},              // sizeBytes
                                     {text_type()},                   // sha256
                                     {integer64_type()},              // width
                                     {integer64_type()},              // height
                                     {text_type()},                   // createdAt
                                 }),
        record_object<CaptureAssetDraft>("CaptureAssetDraft",
                                         {
                                             {declared_type("CaptureMode")},  // mode
                                             {asset_kind},                    // kind
                                             {text_type()},                   // mimeType
                                             {text_type()},                   // originalFilename
                                             {text_type()},                   // bytesBase64
                                             {integer64_type()},              // width
                                             {integer64_type()},              // height
                                         }),
        record_object<CapturePreferences>("CapturePreferences",
                                          {
                                              {declared_type("CaptureMode")},    // defaultMode
                                              {nullable(text_type())},           // lastSpaceId
                                              {list_of(nullable(text_type()))},  // pinnedSpaceIds
                                          }),
        record_object<ConsumableItem>("ConsumableItem",
                                      {
                                          {text_type()},  // id
                                          {text_type()},  // body
                                          // The store writes "plain"; the UI also renders "markdown".
                                          {literal_union_type({"plain", "markdown"})},  // bodyFormat
                                          {declared_type("ItemStatus")},                // status
                                          {declared_type("ItemKind")},                  // kind
                                          {declared_type("QueueId")},                   // queueId
                                          {text_type()},                                // spaceId
                                          {text_type()},                                // spaceName
                                          {text_type()},                                // sortKey
                                          {text_type()},                                // source
                                          {text_type()},                                // createdAt
                                          {text_type()},                                // updatedAt
                                          {nullable(text_type())},                      // deletedAt
                                          {nullable(text_type())},                      // purgeAfter
                                          {nullable(text_type())},                      // starredAt
                                          {list_of(declared_type("ItemAsset"))},        // assets
                                      }),
    };
}

// Both unions take their texts from the arrays kept beside the native records. The chain runs from
// ShortcutConflictScope through ShortcutConflict to ShortcutStatus, whose `conflicts` is a list of
// the second, so these entries cannot be freely reordered.
std::vector<TypeDescription> shortcut_types() {
    return {
        literal_union("ShortcutConflictScope", texts_of(shortcut_status::kShortcutConflictScopes)),
        record_object<shortcut_status::ShortcutConflict>("ShortcutConflict",
                                                  {
                                                      {declared_type("ShortcutConflictScope")},  // scope
                                                      {text_type()},                             // trigger
                                                      {text_type()},                             // owner
                                                      {text_type()},                             // source
                                                      {text_type()},                             // action
                                                  }),
        literal_union("ShortcutProvider", texts_of(shortcut_status::kShortcutProviders)),
        record_object<shortcut_status::ShortcutStatus>("ShortcutStatus",
                                                {
                                                    {text_type()},                        // preferredTrigger
                                                    {nullable(text_type())},              // activeTriggerDescription
                                                    {declared_type("ShortcutProvider")},  // provider
                                                    {flag_type()},                        // configureSupported
                                                    {list_of(declared_type("ShortcutConflict"))},  // conflicts
                                                    {flag_type()},  // appPrivateScanSupported
                                                }),
    };
}

// The two answers of an update check are plain objects with hand-written member names, joined by
// AppUpdateCheckResult. Because `available` is fixed to a different value in each, testing it
// tells which answer is present. The members needed for an update, such as `version` and
// `downloads`, exist only in the available one. There `date` is both nullable and optional. The
// union has to follow both objects, since it names them.
std::vector<TypeDescription> update_types() {
    return {
        literal_union("UpdateChannel", texts_of(updates::kUpdateChannels)),
        literal_union(
            "UpdateDownloadPlatform",
            texts_of({updates::UpdateDownloadPlatform::LinuxDeb, updates::UpdateDownloadPlatform::LinuxAppImage,
                      updates::UpdateDownloadPlatform::WindowsNsis, updates::UpdateDownloadPlatform::MacosDmgAarch64})),
        record_object<updates::UpdateDownload>("UpdateDownload",
                                               {
                                                   {text_type()},                              // label
                                                   {declared_type("UpdateDownloadPlatform")},  // platform
                                                   {text_type()},                              // url
                                               }),
        record_object<AppVersionInfo>("AppVersionInfo",
                                      {
                                          {text_type()},                     // version
                                          {declared_type("UpdateChannel")},  // channel
                                          {text_type()},                     // appName
                                          {text_type()},                     // appIdentifier
                                          {text_type()},                     // appSlug
                                          {text_type()},                     // updaterEndpoint
                                      }),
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

// The texts of both unions are typed in here, not taken from an enumeration or array of the record
// layer. A region or state added elsewhere therefore has to be added here too. Members of
// SyncStatus that identify the account, vault or device are nullable, as is the time of the last
// sync, while the two counters always hold a number.
std::vector<TypeDescription> sync_types() {
    return {
        literal_union("SyncRegion", {"global"}),
        literal_union("SyncUiState",
                      {"signed_out", "disabled", "paused", "syncing", "pending", "synced", "offline", "error"}),
        record_object<SyncStatus>("SyncStatus",
                                  {
                                      {flag_type()},                // enabled
                                      {flag_type()},                // signedIn
                                      {fixed_type("SyncRegion")},   // region
                                      {nullable(text_type())},      // userId
                                      {nullable(text_type())},      // accountEmail
                                      {nullable(text_type())},      // vaultId
                                      {nullable(text_type())},      // deviceId
                                      {nullable(text_type())},      // lastSyncAt
                                      {integer64_type()},           // pendingCount
                                      {integer64_type()},           // lastPulledServerSeq
                                      {fixed_type("SyncUiState")},  // state
                                      {text_type()},                // message
                                  }),
    };
}

// The entries build on each other: the diagnostic level is used by FeedbackRendererDiagnostic,
// which is listed in FeedbackDiagnostics, which FeedbackSubmissionRequest may carry or leave null.
// The same name can have a different type in two records. `locale` and `timezone` are nullable in
// the diagnostics but plain text in the request, and `channel` is free text here while
// AppVersionInfo uses the UpdateChannel union.
std::vector<TypeDescription> feedback_types() {
    return {
        literal_union("FeedbackCategory", texts_of(feedback::kFeedbackCategories)),
        literal_union("FeedbackArea", texts_of(feedback::kFeedbackAreas)),
        literal_union("FeedbackImpact", texts_of(feedback::kFeedbackImpacts)),
        literal_union("FeedbackRendererDiagnosticLevel", texts_of(feedback::kFeedbackRendererDiagnosticLevels)),
        record_object<feedback::FeedbackRendererDiagnostic>(
            "FeedbackRendererDiagnostic",
            {
                {declared_type("FeedbackRendererDiagnosticLevel")},  // level
                {text_type()},                                       // message
                {nullable(text_type()), true},                       // context
                {text_type()},                                       // createdAt
            }),
        record_object<feedback::FeedbackDiagnostics>(
            "FeedbackDiagnostics",
            {
                {text_type()},                                           // appVersion
                {text_type()},                                           // channel
                {text_type()},                                           // profile
                {text_type()},                                           // platform
                {text_type()},                                           // arch
                {nullable(text_type())},                                 // locale
                {nullable(text_type())},                                 // timezone
                {nullable(text_type())},                                 // syncState
                {nullable(text_type())},                                 // updateState
                {list_of(declared_type("FeedbackRendererDiagnostic"))},  // rendererDiagnostics
            }),
        record_object<feedback::FeedbackSubmissionRequest>(
            "FeedbackSubmissionRequest",
            {
                {declared_type("FeedbackCategory")},               // category
                {declared_type("FeedbackArea")},                   // area
                {declared_type("FeedbackImpact")},                 // impact
                {text_type()},                                     // message
                {nullable(text_type())},                           // contact
                {flag_type()},                                     // includeDiagnostics
                {nullable(declared_type("FeedbackDiagnostics"))},  // diagnostics
                {text_type()},                                     // locale
                {text_type()},                                     // timezone
            }),
        record_object<feedback::FeedbackSubmissionResult>("FeedbackSubmissionResult",
                                                          {
                                                              {text_type()},  // receiptId
                                                              {text_type()},  // message
                                                          }),
    };
}

// All three are written with `object`, so member names and order are set here alone and no native
// count goes with them. A change to the JSON of a backup result has to be repeated by hand.
// BackupArchiveSummary comes first because the export and import results both embed it by name.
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
    // The braced list calls the group functions from left to right, which fixes the order of the
    // table. Its elements are const, so `group` is taken by value: that copy is what allows the
    // inner loop to move each description out. With a reference to the const element, std::move
    // would silently copy instead.
    std::vector<TypeDescription> types;
    // Each group only refers to names of the groups before it.
    for (auto group :
         {record_types(), shortcut_types(), update_types(), sync_types(), feedback_types(), backup_types()})
        for (auto& type : group) types.push_back(std::move(type));
    return types;
}

}  // namespace

// Callers share one read-only table, so references to its entries stay valid until static objects
// are destroyed at program exit.
const std::vector<TypeDescription>& ui_contract_types() {
    // Built once, on the first call, and later calls return the same vector. The language makes
    // this initialization happen once even when several threads arrive together. Building it on
    // demand also keeps the record descriptions from being read during program start-up unless
    // something calls this function that early.
    static const std::vector<TypeDescription> types = all_types();
    return types;
}

}  // namespace marlinde::contracts
