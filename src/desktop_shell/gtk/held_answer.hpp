#pragma once
// What the page of one view holds of the large answers handed to it by script:
// the last one it took, which a later answer equal to it byte for byte names
// instead of going again. No toolkit code: the bridge keeps one per view and
// tells it what the page answered to each delivery, so that an answer the page
// could not take (a part missing, a script run in a document being replaced)
// is never named.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/assets/sha256.hpp"

namespace marlinde::desktop_shell::gtk {

class HeldAnswer {
public:
    // `text` goes to the page under `id`: answers the id of the equal answer
    // the page holds, which the page then answers `id` with, or nothing when
    // the text goes whole. Either way the page holds it under `id` next.
    std::optional<std::uint64_t> hand_over(std::uint64_t id, std::string_view text);
    // What the page answered to the delivery of `id`: whether it took it.
    void page_answered(std::uint64_t id, bool took);
    // A document that the view has begun to show holds nothing yet.
    void forget() { held_.reset(); }

private:
    struct Held {
        std::uint64_t id = 0;
        // The delivery that carried the text: the page holds nothing under
        // `id` when it did not take that one.
        std::uint64_t whole_id = 0;
        std::size_t size = 0;
        Sha256Digest digest{};
    };
    std::optional<Held> held_;
};

}  // namespace marlinde::desktop_shell::gtk
