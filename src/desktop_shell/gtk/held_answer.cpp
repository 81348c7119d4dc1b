#include "desktop_shell/gtk/held_answer.hpp"

namespace marlinde::desktop_shell::gtk {

std::optional<std::uint64_t> HeldAnswer::hand_over(std::uint64_t id, std::string_view text) {
    const Sha256Digest digest =
        sha256_digest(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (held_ && held_->size == text.size() && held_->digest == digest) {
        const std::uint64_t same_as = held_->id;
        held_->id = id;
        return same_as;
    }
    held_ = Held{id, id, text.size(), digest};
    return std::nullopt;
}

void HeldAnswer::page_answered(std::uint64_t id, bool took) {
    // Of a delivery that a later, different one has replaced, nothing is held either way.
    if (!took && held_ && (held_->id == id || held_->whole_id == id)) held_.reset();
}

}  // namespace marlinde::desktop_shell::gtk
