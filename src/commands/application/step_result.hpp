#pragma once
// Steps of the application command layer answer with a plain text on failure:
// the outermost message of the store's error, without its causes but with its
// kind, so a caller can still branch on what failed.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/records/item.hpp"

namespace marlinde::application {

template <class T>
Result<T> as_text_error(Result<T> result) {
    if (!result) return Error(result.error().message(), result.error().kind());
    return result;
}

// "inbox" or "questions" exactly; anything else fails with
// "unknown queue id: " and the text as received.
Result<QueueId> parse_queue_id(std::string_view text);
// Absent gives no queue (the store decides).
Result<std::optional<QueueId>> parse_optional_queue_id(std::optional<std::string_view> text);

}  // namespace marlinde::application
