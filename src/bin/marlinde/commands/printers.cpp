/*
 * Turns the results of commands into JSON text and hands each to print_json_line, whose outcome
 * becomes the printer's own. Records go through json::write_text, item lists through
 * serialize_item_list into a presized string, and free-form values through to_compact_json.
 * path_text stands beside the printers: a caller that builds its own JSON value converts paths
 * with it first, as the profile snapshot does.
 */
#include "bin/marlinde/commands/printers.hpp"

#include "bin/marlinde/output.hpp"
#include "core/json/json_text.hpp"
#include "core/records/item_json.hpp"
#include "core/records/space_json.hpp"
#include "core/records/space_type_json.hpp"
#include "core/records/sync_json.hpp"
#include "core/unicode.hpp"

namespace marlinde::cli {
namespace {

// Member names, fixed values, timestamps and ids of one item beyond its body.
constexpr std::size_t kItemJsonOverhead = 480;

}  // namespace

Result<void> print_item(const ConsumableItem& item) { return print_json_line(json::write_text(item)); }

Result<void> print_item_list(const std::vector<ConsumableItem>& items) {
    // Sized up front from the bodies and the fixed members, so a long view is
    // not copied over and over as the text grows.
    std::size_t estimate = 2;
    // One item with a 100-byte body and a 36-byte id gives 2 + 100 + 72 + 480 = 654 bytes. The
    // figure only sets the reservation: escapes in a body can make the text longer, and the string
    // then grows as usual.
    for (const auto& item : items) estimate += item.body.size() + item.id.size() * 2 + kItemJsonOverhead;
    std::string out;
    out.reserve(estimate);
    serialize_item_list(items, out);
    return print_json_line(out);
}

Result<void> print_space(const Space& space) { return print_json_line(json::write_text(space)); }

Result<void> print_space_list(const std::vector<Space>& spaces) { return print_json_line(json::write_text(spaces)); }

Result<void> print_space_type_list(const std::vector<SpaceType>& space_types) {
    return print_json_line(json::write_text(space_types));
}

Result<void> print_sync_status(const SyncStatus& status) { return print_json_line(sync_status_json(status)); }

Result<void> print_value(const nlohmann::json& value) { return print_json_line(json::to_compact_json(value)); }

Result<void> print_backup_archive_summary(const backup::BackupArchiveSummary& summary) {
    return print_json_line(json::write_text(summary));
}

Result<void> print_backup_export_result(const backup::BackupExportResult& result) {
    return print_json_line(json::write_text(result));
}

Result<void> print_backup_import_result(const backup::BackupImportResult& result) {
    return print_json_line(json::write_text(result));
}

Result<std::string> path_text(const std::filesystem::path& path) {
    std::string text = path.string();
    // On Linux a path is plain bytes that need not be UTF-8, while JSON text must be, so the check
    // comes before the path reaches a JSON value.
    if (!is_valid_utf8(text)) return Error("path contains invalid UTF-8 characters");
    return text;
}

}  // namespace marlinde::cli
