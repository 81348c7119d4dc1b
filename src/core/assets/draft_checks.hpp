#pragma once
// Every attachment draft is checked again before anything of it is stored, and
// turned into the asset record that becomes its row and names its file.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/assets/decoded_draft.hpp"
#include "core/error.hpp"
#include "core/records/item_asset.hpp"

namespace marlinde {

inline constexpr std::uint64_t kAttachmentSizeLimit = 26'214'400;  // 25 MiB

// One record for one draft, or the draft's refusal. Touches nothing.
Result<ItemAsset> validate_capture_asset_draft(std::string_view item_id, std::string_view created_at,
                                               const DecodedCaptureAssetDraft& draft);
// Records in draft order; the first refusal ends the call.
Result<std::vector<ItemAsset>> prepare_capture_assets(std::string_view item_id,
                                                      const std::vector<DecodedCaptureAssetDraft>& drafts,
                                                      std::string_view created_at);

}  // namespace marlinde
