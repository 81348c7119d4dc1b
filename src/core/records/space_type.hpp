/*
 * Holds one space type as plain values with text timestamps; the defaulted equality covers every
 * member, so whole records can be compared directly.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/records/space.hpp"

namespace marlinde {

struct SpaceType {
    std::string id;
    std::string name;
    std::int64_t sort_order = 0;
    SpaceStatus status = SpaceStatus::Active;
    bool is_system = false;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> archived_at;

    bool operator==(const SpaceType&) const = default;
};

}  // namespace marlinde
