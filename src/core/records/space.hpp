/*
 * Holds a space and its status in memory, compared member by member.
 */
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace marlinde {

enum class SpaceStatus { Active, Archived };

std::string_view to_text(SpaceStatus status);
// Exact match; fails with "unknown space status: " and the text.
Result<SpaceStatus> deserialize_space_status(std::string_view text);

struct Space {
    std::string id;
    std::string name;
    std::string space_type_id;
    SpaceStatus status = SpaceStatus::Active;
    bool is_system = false;
    std::string created_at;
    std::string updated_at;
    // Not tied to status: the JSON reader accepts an archived space without a time, so check for a
    // value first.
    std::optional<std::string> archived_at;

    bool operator==(const Space&) const = default;
};

}  // namespace marlinde
