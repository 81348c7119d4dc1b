/*
 * Turns queue names into QueueId values by exact, case-sensitive comparison.
 */
#include "commands/application/step_result.hpp"

namespace marlinde::application {

Result<QueueId> parse_queue_id(std::string_view text) {
    if (text == "inbox") return QueueId::Inbox;
    if (text == "questions") return QueueId::Questions;
    return Error("unknown queue id: " + std::string(text));
}

Result<std::optional<QueueId>> parse_optional_queue_id(std::optional<std::string_view> text) {
    // Absent is a success without a queue, while an empty text is present and fails in
    // parse_queue_id.
    if (!text) return std::optional<QueueId>();
    return std::optional<QueueId>(TRY(parse_queue_id(*text)));
}

}  // namespace marlinde::application
