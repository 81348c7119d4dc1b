#pragma once
// Capturing a new item: the question rule, the space check, the attachment
// files, and the item row with its asset rows and journal entry in one
// transaction.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/decoded_draft.hpp"
#include "core/error.hpp"
#include "core/records/item.hpp"
#include "core/store.hpp"

namespace marlinde {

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
// as built. One immediate transaction looks the space up, writes the
// attachment files and inserts the item, its asset rows and its journal
// entry; when it fails, the files it wrote are removed.
Result<ConsumableItem> capture_item_in_store(LocalStore& store, std::string_view body, std::optional<QueueId> queue,
                                             std::optional<std::string_view> space_id, std::string_view source,
                                             const std::vector<DecodedCaptureAssetDraft>& drafts);

}  // namespace marlinde
