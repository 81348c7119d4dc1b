#pragma once
// Capturing a new item: the question rule, the space check, and the item row
// with its journal entry in one transaction.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"
#include "core/store_facade/items/capture_draft.hpp"

namespace marlinde {

inline constexpr std::string_view kAttachmentsUnavailableMessage = "attachments are not available in this build";

// What the body decides about a new item.
struct CaptureTriage {
    std::string body;
    ItemKind kind = ItemKind::Plain;
    QueueId queue = QueueId::Inbox;

    bool operator==(const CaptureTriage&) const = default;
};

// Trims the body; a body that then begins with "? " is a question (every
// leading "? " pair stripped, the rest trimmed again) whatever queue is given.
// Otherwise the queue is the given one or the inbox, and the questions queue
// makes a question.
CaptureTriage triage_capture(std::string_view body, std::optional<QueueId> queue);

// The body an empty capture takes from its first attachment.
std::string default_body_for_draft(const DecodedCaptureAssetDraft& draft);

// Stores one new item in `space_id` (absent: the general space) and returns it
// as built. Drafts are checked up to the point where their files would be
// written; storing them is not part of this build yet and fails with
// kAttachmentsUnavailableMessage before anything is written.
Result<ConsumableItem> capture_item_in_store(LocalStore& store, std::string_view body, std::optional<QueueId> queue,
                                             std::optional<std::string_view> space_id, std::string_view source,
                                             std::span<const DecodedCaptureAssetDraft> drafts);

}  // namespace marlinde
