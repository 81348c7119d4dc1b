/*
 * Decides whether an id or attachment record has exactly the form this program would have written.
 * A list is checked record by record and stops at the first failure. For each record the expected
 * file name and path are composed anew with the rules for new assets and must equal the given
 * ones, so a change to those rules also changes which records are accepted. Failures carry
 * BadSyncEvent, except for an unknown kind.
 */
#include "core/assets/asset_record_form.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "core/assets/asset_layout.hpp"
#include "core/assets/draft_checks.hpp"
#include "core/assets/path_components.hpp"
#include "core/assets/sha256.hpp"
#include "core/json/utf8.hpp"
#include "core/unicode.hpp"

namespace marlinde {
namespace {

// A C0 or C1 control character, or DEL, at `at` (a sequence of `length` bytes).
bool is_control(std::string_view text, std::size_t at, std::size_t length) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control character
    // without this cast.
    auto first = static_cast<unsigned char>(text[at]);
    if (length == 1) return first < 0x20 || first == 0x7f;
    // U+0080 to U+009F are written as C2 80 to C2 9F. C2 A0, the no-break space, is the first one
    // let through.
    return length == 2 && first == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0;
}

Error form_error(const ItemAsset& asset, std::string_view problem) {
    return Error(fmt::format("attachment {} {}", asset.id, problem), ErrorKind::BadSyncEvent);
}

}  // namespace

Result<void> check_plain_id(std::string_view id, std::string_view label) {
    auto refuse = [&](std::string_view problem) {
        return Error(fmt::format("{} {}", label, problem), ErrorKind::BadSyncEvent);
    };
    if (id.empty()) return refuse("is empty");
    if (id.size() > kMaxIdBytes) return refuse("is longer than 255 bytes");
    if (id == "." || id == "..") return refuse("is not a plain name");
    // Steps by whole UTF-8 sequences. Validity is tested first because is_control reads the second
    // byte of a two-byte sequence.
    for (std::size_t at = 0; at < id.size();) {
        auto step = json::utf8_step(id, at);
        if (!step.valid) return refuse("is not valid UTF-8");
        if (is_control(id, at, step.length)) return refuse("holds a control character");
        if (id[at] == '/' || id[at] == '\\') return refuse("holds a path separator");
        at += step.length;
    }
    return ok();
}

// The name must be one plain component under the Windows rules too: a name
// from a Windows peer must not turn into a path anywhere it is used.
bool is_single_file_name(std::string_view name) {
    if (!is_valid_utf8(name)) return false;
    auto parsed = parse_windows_path(name);
    // The comparison with the full text refuses a name of which the component is only a part, as
    // with a separator at its end.
    return !parsed.absolute && parsed.components.size() == 1 &&
           parsed.components.front().kind == ComponentKind::Normal && parsed.components.front().text == name;
}

Result<void> check_asset_record_form(const ItemAsset& asset, std::string_view item_id) {
    // The ids come first: form_error quotes asset.id, and the expected path is built from both
    // ids.
    TRY(check_plain_id(asset.id, "attachment id"));
    TRY(check_plain_id(item_id, "item id"));
    if (asset.item_id != item_id) return form_error(asset, "belongs to another item");
    CaptureAssetKind kind;
    // An unknown kind gets NewerSyncEvent, so a caller can tell it from a malformed record.
    if (asset.kind == "image")
        kind = CaptureAssetKind::Image;
    else if (asset.kind == "file")
        kind = CaptureAssetKind::File;
    else
        return Error(fmt::format("attachment {} has kind {}", asset.id, asset.kind), ErrorKind::NewerSyncEvent);
    // Values below 1 are refused before the cast, which would turn a negative size into a huge
    // one.
    if (asset.size_bytes < 1 || static_cast<std::uint64_t>(asset.size_bytes) > kAttachmentSizeLimit)
        return form_error(asset, "has an invalid size");
    if (!is_sha256_hex(asset.sha256)) return form_error(asset, "has an invalid checksum");
    auto extension = asset_file_extension(kind, asset.mime_type, asset.filename);
    if (kind == CaptureAssetKind::Image) {
        if (!extension) return form_error(asset, "has an unsupported image type");
        if (asset.width < 1 || asset.height < 1) return form_error(asset, "has invalid dimensions");
        if (asset.filename != asset_file_name(asset.id, extension)) return form_error(asset, "has an invalid filename");
    } else {
        // Trimming serves the check only: " memo.txt " passes and keeps its spaces in the record.
        auto trimmed = trim_white_space(asset.filename);
        if (trimmed.empty() || !is_single_file_name(trimmed)) return form_error(asset, "has an invalid filename");
    }
    // The name placed on disk, as given and as this version composes it.
    const std::string file_name = asset_file_name(asset.id, extension);
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path counts as the
    // name.
    const auto given_name = std::string_view(asset.relative_path).substr(asset.relative_path.rfind('/') + 1);
    if (file_name.size() > kMaxFileNameBytes || given_name.size() > kMaxFileNameBytes)
        return form_error(asset, "has a file name longer than 255 bytes");
    // One comparison settles folder, id, extension and separators together.
    if (asset.relative_path != asset_relative_path(item_id, file_name)) return form_error(asset, "has an invalid path");
    return ok();
}

Result<void> check_asset_records_form(const std::vector<ItemAsset>& assets, std::string_view item_id) {
    if (assets.size() > kMaxAttachmentsPerChange)
        return Error(fmt::format("more than {} attachments", kMaxAttachmentsPerChange), ErrorKind::BadSyncEvent);
    // The views point into the ids of `assets`, which outlives the set and stays unchanged.
    std::unordered_set<std::string_view> ids;
    for (const ItemAsset& asset : assets) {
        TRY(check_asset_record_form(asset, item_id));
        // The path embeds the id: one set serves both.
        if (!ids.insert(asset.id).second) return form_error(asset, "is listed twice");
    }
    return ok();
}

}  // namespace marlinde
