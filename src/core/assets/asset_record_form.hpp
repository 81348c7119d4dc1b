#pragma once
// The form in which this program writes an attachment record and an id, for
// records that arrive from elsewhere (another device's sync event or
// snapshot) and for rows that an earlier version took in as they came. A
// record in this form names exactly one file, in its own item's folder,
// under a name that no other record can spell differently.
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item_asset.hpp"

namespace marlinde {

// The most attachments one capture or attach adds, here and on every device.
inline constexpr std::size_t kMaxAttachmentsPerChange = 100;
inline constexpr std::size_t kMaxIdBytes = 255;

// An id as the program makes them: one plain name of at most 255 bytes of
// UTF-8, without "/", "\", NUL or other control characters, neither "." nor
// "..". Fails with "{label} {problem}".
Result<void> check_plain_id(std::string_view id, std::string_view label);
// One plain file name under the rules of every platform a peer may run on.
bool is_single_file_name(std::string_view name);
// The record of an attachment of `item_id`: a plain id, that item, a known
// kind, a size within the attachment limit, a SHA-256 in lowercase hex, an
// image's type, name and size, a file's plain name, and exactly the relative
// path "assets/items/{item id}/{asset id}[.{extension}]".
Result<void> check_asset_record_form(const ItemAsset& asset, std::string_view item_id);
// The same for a list that one change adds: at most kMaxAttachmentsPerChange,
// no id or path twice.
Result<void> check_asset_records_form(const std::vector<ItemAsset>& assets, std::string_view item_id);

}  // namespace marlinde
