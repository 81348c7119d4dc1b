#pragma once
// Adding attachments to an existing item.
#include <string_view>
#include <vector>

#include "core/assets/decoded_draft.hpp"
#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

// Writes the drafts' files, then their rows, the item's new updated_at and one
// "item.attach_assets" entry in one transaction; returns the item as stored.
Result<ConsumableItem> attach_assets_in_store(LocalStore& store, std::string_view item_id,
                                              const std::vector<DecodedCaptureAssetDraft>& drafts);

}  // namespace marlinde
