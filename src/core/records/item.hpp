#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/records/item_asset.hpp"

namespace marlinde {

enum class ItemStatus { Inbox, Deleted };
enum class ItemKind { Plain, Question };
enum class QueueId { Inbox, Questions };

std::string_view to_text(ItemStatus status);
std::string_view to_text(ItemKind kind);
std::string_view to_text(QueueId queue);
// Exact matches; each fails with its "unknown ...: " prefix and the text.
Result<ItemStatus> deserialize_item_status(std::string_view text);
Result<ItemKind> deserialize_item_kind(std::string_view text);
Result<QueueId> deserialize_queue_id(std::string_view text);

// An item as the UI, backups and sync see it.
struct ConsumableItem {
    std::string id;
    std::string body;
    std::string body_format;  // free text; the store writes "plain"
    ItemStatus status = ItemStatus::Inbox;
    ItemKind kind = ItemKind::Plain;
    QueueId queue_id = QueueId::Inbox;
    std::string space_id;
    std::string space_name;  // taken from the item's space when read
    std::string sort_key;
    std::string source;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> deleted_at;
    std::optional<std::string> purge_after;
    std::optional<std::string> starred_at;
    std::vector<ItemAsset> assets;

    bool operator==(const ConsumableItem&) const = default;
};

}  // namespace marlinde
