#include "bin/marlinde/commands/printers.hpp"

#include "bin/marlinde/output.hpp"
#include "core/json/json_text.hpp"
#include "core/records/item_json.hpp"
#include "core/records/space_json.hpp"
#include "core/records/space_type_json.hpp"
#include "core/unicode.hpp"
#include "sync/sync_status_json.hpp"

namespace marlinde::cli {
namespace {

// Member names, fixed values, timestamps and ids of one item beyond its body.
constexpr std::size_t kItemJsonOverhead = 480;

}  // namespace

Result<void> print_item(const ConsumableItem& item) {
    std::string out;
    serialize_consumable_item(item, out);
    return print_json_line(out);
}

Result<void> print_item_list(const std::vector<ConsumableItem>& items) {
    // Sized up front from the bodies and the fixed members, so a long view is
    // not copied over and over as the text grows.
    std::size_t estimate = 2;
    for (const auto& item : items) estimate += item.body.size() + item.id.size() * 2 + kItemJsonOverhead;
    std::string out;
    out.reserve(estimate);
    serialize_item_list(items, out);
    return print_json_line(out);
}

Result<void> print_space(const Space& space) {
    std::string out;
    serialize_space(space, out);
    return print_json_line(out);
}

Result<void> print_space_list(const std::vector<Space>& spaces) {
    std::string out;
    append_json_array(out, spaces, serialize_space);
    return print_json_line(out);
}

Result<void> print_space_type_list(const std::vector<SpaceType>& space_types) {
    std::string out;
    append_json_array(out, space_types, serialize_space_type);
    return print_json_line(out);
}

Result<void> print_sync_status(const SyncStatus& status) {
    std::string out;
    sync::serialize_sync_status(status, out);
    return print_json_line(out);
}

Result<void> print_value(const nlohmann::json& value) { return print_json_line(to_compact_json(value)); }

Result<void> print_backup_archive_summary(const backup::BackupArchiveSummary& summary) {
    std::string out;
    backup::serialize_backup_archive_summary(summary, out);
    return print_json_line(out);
}

Result<void> print_backup_export_result(const backup::BackupExportResult& result) {
    std::string out;
    backup::serialize_backup_export_result(result, out);
    return print_json_line(out);
}

Result<void> print_backup_import_result(const backup::BackupImportResult& result) {
    std::string out;
    backup::serialize_backup_import_result(result, out);
    return print_json_line(out);
}

Result<std::string> path_text(const std::filesystem::path& path) {
    std::string text = path.string();
    if (!is_valid_utf8(text)) return Error("path contains invalid UTF-8 characters");
    return text;
}

}  // namespace marlinde::cli
